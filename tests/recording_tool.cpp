// Stand-in for an external tool: appends its arguments, one per line after a "---" line, to the
// file named by RECORDING_TOOL_LOG, and prints RECORDING_TOOL_OUTPUT when that is set. Tests use
// it to see the exact argument list a tool would receive.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("RECORDING_TOOL_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fputs("---\n", f);
            for (int i = 1; i < argc; ++i) {
                std::fputs(argv[i], f);
                std::fputc('\n', f);
            }
            std::fclose(f);
        }
    }
    if (const char *out = std::getenv("RECORDING_TOOL_OUTPUT"))
        std::fputs(out, stdout);
    return 0;
}
