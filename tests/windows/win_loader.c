/* A minimal 32-bit Windows host: loads the module DLL, finds its exported
 * `_mod_descrip` by that exact name, walks the descriptor and its servers
 * (tests/windows/descriptor_walk.h) and prints `win-loader: OK <n> servers`
 * only when every check passed. Exit code 0 on success, 1 otherwise.
 *
 *   win_loader.exe [path\to\zel_module.dll]
 *
 * Built with the same i686 mingw-w64 compiler as the DLL and run under wine
 * by tests/windows/check_dll.sh. */
#include <windows.h>

#include "tests/windows/descriptor_walk.h"

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "zel_module.dll";
  HMODULE dll;
  const HostModuleDescriptor *d;
  int n;

  /* Unbuffered, so the lines before a crash inside the module survive. */
  setvbuf(stdout, NULL, _IONBF, 0);
  if (sizeof(void *) != 4) {
    printf("win-loader: FAIL not a 32-bit build\n");
    return 1;
  }
  dll = LoadLibraryA(path);
  if (dll == NULL) {
    printf("win-loader: FAIL LoadLibrary(%s) failed, error %lu\n", path,
           (unsigned long)GetLastError());
    return 1;
  }
  /* The export carries no extra decoration on 32-bit: the host asks for
   * exactly this name. */
  d = (const HostModuleDescriptor *)(const void *)GetProcAddress(dll, "_mod_descrip");
  if (d == NULL) {
    printf("win-loader: FAIL %s does not export _mod_descrip, error %lu\n", path,
           (unsigned long)GetLastError());
    FreeLibrary(dll);
    return 1;
  }
  n = descriptor_walk("win-loader", d);
  FreeLibrary(dll);
  if (n < 0) return 1;
  printf("win-loader: OK %d servers\n", n);
  return 0;
}
