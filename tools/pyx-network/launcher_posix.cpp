// pyx-network LIBRARY: loads the addon library and serves the helper protocol through it.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "pyx-network: %s\n", dlerror());
    return 2;
  }
  using RunFunction = int (*)();
  auto run = reinterpret_cast<RunFunction>(dlsym(library, "PyxNetworkRun"));
  if (run == nullptr) return 2;
  return run();
}
