// The handler std::terminate calls in a windowed program built with MinGW's static libstdc++.
//
// libstdc++'s own default handler writes the exception's type demangled, then aborts; its
// demangler, and the printf it brings, are some 68 KiB of kavu.exe, for a text that a program
// without a console shows nobody (under Wine it reaches the log of the run). Defined here, this
// handler is linked in the library's place: the same words with the type's mangled name, written
// with fputs alone, and the same end, abort(). Other compilers and runtimes keep their own.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#if defined(__GLIBCXX__)  // defined by the library's headers, hence after them

#include <cxxabi.h>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  // A what() that throws terminates again: the second time ends at once.
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;

  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  std::fputs("terminate called after throwing an instance of '", stderr);
  std::fputs(type->name(), stderr);
  std::fputs("'\n", stderr);
  try {
    throw;
  } catch (const std::exception& error) {
    std::fputs("  what():  ", stderr);
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
  } catch (...) {
  }
  std::abort();
}

}  // namespace __gnu_cxx

#endif
