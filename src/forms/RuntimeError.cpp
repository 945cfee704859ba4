#include "forms/RuntimeError.h"

namespace forms {

RuntimeError toRuntimeError(std::exception_ptr e) noexcept {
  try {
    if (e) std::rethrow_exception(e);
    return {ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi")};
  } catch (const RuntimeError& err) {
    return err;
  } catch (const std::bad_alloc&) {
    return {ErrOutOfMemory, QStringLiteral("Memoria insufficiente")};
  } catch (const std::exception&) {
    // What a library says is in its own language; the number says enough.
    return {ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi")};
  } catch (...) {
    return {ErrInvalidCall, QStringLiteral("Chiamata di procedura o argomento non validi")};
  }
}

}  // namespace forms
