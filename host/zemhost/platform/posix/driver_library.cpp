#include "host/zemhost/platform/driver_library.h"
#include <dlfcn.h>
#include <unistd.h>
#include <climits>

ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = dlerror();
        why = text ? text : "cannot load " + path;
        return nullptr;
    }
    void* symbol = dlsym(library, "ZemMain");
    if (!symbol) {
        why = path + " has no ZemMain";
        return nullptr;
    }
    return reinterpret_cast<ZemMainFunction>(symbol);
}

std::string FindDefaultDriverPath() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "./librarur.so";
    std::string dir(self, static_cast<size_t>(n));
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
#if defined(ZEMHOST_INSTALLED_DRIVER_DIR)
    // Installed, zemhost lies in bin/ and the driver in the library directory.
    std::string installed = dir + "/" ZEMHOST_INSTALLED_DRIVER_DIR "/librarur.so";
    if (access((dir + "/librarur.so").c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
    return dir + "/librarur.so";
}
