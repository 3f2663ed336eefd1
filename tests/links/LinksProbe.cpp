// A stand-in for a program that uses the links library: loads it from the
// path it is given (any folder) and calls the named exports in order.
//   qv-links-probe LIBRARY [support|help|user]...
// Prints OnUserManagement's result; anything else the library says goes to
// standard error. Exit status 2 when the library or an export is missing.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY [support|help|user]...\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const char* name = std::strcmp(argv[i], "support") == 0 ? "OnSupport"
                       : std::strcmp(argv[i], "help") == 0  ? "OnHelpSite"
                                                            : "OnUserManagement";
    void* symbol = dlsym(library, name);
    if (!symbol) {
      std::fprintf(stderr, "no export %s\n", name);
      return 2;
    }
    if (std::strcmp(name, "OnUserManagement") == 0)
      std::printf("%d\n", reinterpret_cast<int (*)()>(symbol)());
    else
      reinterpret_cast<void (*)(void*)>(symbol)(nullptr);
  }
  dlclose(library);
  return 0;
}
