/* A host written in C against the installed development files: the records' layout holds in C
   (the header's layout checks compile here too), and err reaches the sink set through talpro. */
#include <stdio.h>
#include <string.h>
#include <talpro.h>
#include <zem_main.h>

static char seen[256];

static void Keep(void* context, int level, const char* text) {
    (void)context;
    snprintf(seen, sizeof seen, "%d %s", level, text);
}

int main(void) {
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
    return 0;
}
