#pragma once
// The program's state, the dialog parameters and the path functions.

#include <QString>
#include <cstdint>
#include <memory>

namespace codec {
class CodecImage;
class CodecProcess;
}  // namespace codec

// Flags hold -1 (true) and 0 (false); RulerReady holds 1 once set.
struct ProgramState {
  ProgramState();
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  int32_t CaptureW = 0;
  int32_t CaptureH = 0;
  int16_t IconMode = 0;
  int16_t ImageLoaded = 0;
  int32_t ImageW = 0;
  int32_t ImageH = 0;
  int32_t ImageDpi = 0;
  int32_t ImageDepth = 0;
  float ImageMegabytes = 0;
  std::unique_ptr<codec::CodecImage> CodecImage;
  std::unique_ptr<codec::CodecProcess> CodecProcess;
  float CropStartX = 0, CropStartY = 0;
  float CropEndX = 0, CropEndY = 0;
  int16_t CropStartSet = 0;
  int16_t CropEndSet = 0;
  float MouseX = 0, MouseY = 0;
  int16_t ButtonDown = 0;
  int16_t Panning = 0;
  // 16-bit numbers while the picture's sides are (see ScrollBars.h).
  int32_t PanStartX = 0, PanStartY = 0;
  int32_t PanCurX = 0, PanCurY = 0;
  int32_t PanLastX = 0, PanLastY = 0;
  int16_t RulerReady = 0;
  int16_t RulerErased = 0;
  int16_t NextSlot = 0;
  int16_t SelectedSlot = 0;
  int16_t IconCount = 0;
};

// Parameters and results passed to and from the dialog windows; they keep
// their last value until written again.
extern QString DlgText1;
extern QString DlgText2;
extern QString DlgText3;
extern QString DlgText4;

// The part of path after its last backslash (the whole path when it has none).
QString FileNameOf(const QString& path);
// The part of path up to and including its last backslash (empty when none).
QString FolderOf(const QString& path);

// The folder of the program file.
QString AppPath();

// The folder the open dialog shows first: the program's own, where the user
// keeps the program among their pictures and can write; otherwise (installed
// in a system folder, which holds no pictures) the user's pictures folder, or
// home when there is none.
QString OpenStartFolder();
// The same choice for a program folder that the user can or cannot write.
QString OpenStartFolderFor(const QString& appFolder, bool writable);

class Atelier;
// Starts the program: the capture square, crop mode, and the main window
// shown. The caller owns the window.
Atelier* Main();
// The start-up steps on a given main window (Main's, or a test's own).
void StartAtelier(Atelier& atelier);
