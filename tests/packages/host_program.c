/* A host written in C against the installed development files: the records' layout holds in C
   (the header's layout checks compile here too), err reaches the sink set through talpro, and,
   given the driver's path, the driver is loaded as a host loads it and asked for its
   information by the function's name from zem_codes.h.
     host_program [DRIVER]   prints the driver's short name and area size */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <talpro.h>
#include <zem_codes.h>
#include <zem_main.h>

static char seen[256];

static void Keep(void* context, int level, const char* text) {
    (void)context;
    snprintf(seen, sizeof seen, "%d %s", level, text);
}

static int AskDriverInfo(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ZemMainProc zemMain;
    DriverInfoRecord info;
    CallRecord call;
    int32_t result;
    if (!library) {
        printf("cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    *(void**)&zemMain = dlsym(library, "ZemMain");
    if (!zemMain) {
        printf("%s has no ZemMain\n", path);
        return 1;
    }
    memset(&info, 0, sizeof info);
    memset(&call, 0, sizeof call);
    call.function = ZEM_FUNCTION_DRIVER_INFO;
    call.params = &info;
    result = zemMain(&call);
    if (result != ZEM_RESULT_DONE || !info.shortName || info.areaSize <= 0) {
        printf("DriverInfo: result %d, area %d\n", (int)result, (int)info.areaSize);
        return 1;
    }
    printf("DriverInfo: %s, area %d bytes\n", info.shortName, (int)info.areaSize);
    return 0;
}

int main(int argc, char** argv) {
    CallRecord call;
    GateParseView parse;
    memset(&call, 0, sizeof call);
    memset(&parse, 0, sizeof parse);
    TalproSetSink(Keep, NULL);
    err(32, "RARUR> from C %d\n", 42);
    if (strcmp(seen, "32 RARUR> from C 42") != 0) {
        printf("sink saw [%s]\n", seen);
        return 1;
    }
    printf("C host: CallRecord %u bytes, parse view %u bytes, err reached the sink\n",
           (unsigned)sizeof call, (unsigned)sizeof parse);
    return argc > 1 ? AskDriverInfo(argv[1]) : 0;
}
