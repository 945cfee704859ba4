#include "forms/RuntimeError.h"

namespace forms {

RuntimeError toRuntimeError(std::exception_ptr e) noexcept {
  try {
    if (e) std::rethrow_exception(e);
    return {ErrInvalidCall, QStringLiteral("Invalid procedure call or argument")};
  } catch (const RuntimeError& err) {
    return err;
  } catch (const std::bad_alloc&) {
    return {ErrOutOfMemory, QStringLiteral("Out of memory")};
  } catch (const std::exception& other) {
    return {ErrInvalidCall, QString::fromLocal8Bit(other.what())};
  } catch (...) {
    return {ErrInvalidCall, QStringLiteral("Invalid procedure call or argument")};
  }
}

}  // namespace forms
