#pragma once
// Run-time errors as the program's procedures raise and handle them: a number
// and a description, the way the message window reports them.

#include <QString>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace forms {

// Numbers of the run-time errors the program raises itself.
enum ErrorNumber : int {
  ErrInvalidCall = 5,
  ErrOverflow = 6,
  ErrOutOfMemory = 7,
  ErrSubscript = 9,
  ErrDivisionByZero = 11,
  ErrTypeMismatch = 13,
  ErrFileNotFound = 53,
  ErrFileIo = 57,
  ErrPathNotFound = 76,
  ErrInvalidPicture = 481,
  ErrCancel = 32755,
};

class RuntimeError : public std::exception {
 public:
  RuntimeError(int number, QString description)
      : number_(number), description_(std::move(description)), what_(description_.toStdString()) {}

  int number() const noexcept { return number_; }
  const QString& description() const noexcept { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

  static RuntimeError overflow() { return {ErrOverflow, QStringLiteral("Valore fuori dall'intervallo consentito")}; }

 private:
  int number_;
  QString description_;
  std::string what_;
};

// The error any escaped exception stands for, so that every failure can be
// reported with a number and a description.
RuntimeError toRuntimeError(std::exception_ptr e) noexcept;

// One step of a procedure whose failing steps are skipped: runs it, swallows
// whatever it raises, and tells whether it went through.
template <class F>
bool Step(F&& step) noexcept {
  try {
    std::forward<F>(step)();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace forms
