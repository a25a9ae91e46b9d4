// Stand-in for an external tool: appends its arguments, one per line after a "---" line, to the
// file named by RECORDING_TOOL_LOG, and prints RECORDING_TOOL_OUTPUT when that is set. Tests use
// it to see the exact argument list a tool would receive.
//
// More behaviour for the tests of the tool runner and of the conversions, each switched on by a
// variable:
//   RECORDING_TOOL_LOG_NAME    the log's "---" line also names the tool: "--- magick"
//   RECORDING_TOOL_REPEAT      print RECORDING_TOOL_OUTPUT this many times instead of once
//   RECORDING_TOOL_STDERR      then print this to standard error
//   RECORDING_TOOL_CWD_LOG     write the working folder into this file
//   RECORDING_TOOL_FAIL_IF     when an argument contains this text, print "failed" to standard
//                              error and write no file (the switches below do nothing)
//   RECORDING_TOOL_PARTIAL     before the wait, write this text into the file named by the last
//                              argument, as a tool does that is half-way through its output
//   RECORDING_TOOL_PARTIAL_AFTER  ... into the file named by the argument after this one, or by
//                              the rest of an argument that starts with it ("-sOutputFile="),
//                              instead of the last argument
//   RECORDING_TOOL_SLEEP_MS    after closing standard output and error, wait this long
//   RECORDING_TOOL_SLEEP_IF    ... but only when an argument contains this text
//   RECORDING_TOOL_WRITE_LAST  then write this text into the file named by the last argument
//   RECORDING_TOOL_WRITE_AFTER write "written" into the file named by the argument after this one
//   RECORDING_TOOL_WRITE_FILE  write "intruder" into this file
//   RECORDING_TOOL_PRINT_ENV   first print "NAME=value" (or "NAME unset") for each of these
//                              comma-separated names, one a line
//   RECORDING_TOOL_KILL_SELF   after the partial write and the wait, end by this signal, as a
//                              tool does that the system or a user kills half-way
//   RECORDING_TOOL_EXIT        at the end, exit with this code instead of 0
//
// For the tests of several files at once, before all of the above but the log:
//   RECORDING_TOOL_MEET        a folder: leave a mark there, wait until another call has left
//                              one too (20 seconds at most), and append the number of marks
//                              then seen to the file "met" in it; only when an argument
//                              contains RECORDING_TOOL_MEET_IF, if that is set
//   RECORDING_TOOL_EXEC        then become this program, with the same arguments
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void writeFile(const char *path, const char *text)
{
    if (FILE *f = std::fopen(path, "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

bool anyArgumentContains(int argc, char **argv, const char *text)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], text) != nullptr)
            return true;
    }
    return false;
}

// Marks are never taken away, so a call that comes after another has ended also finds two: the
// first call's count is the one that tells whether two ran at once.
void meet(const char *folder)
{
    namespace fs = std::filesystem;
    const std::string mark = std::string(folder) + "/mark." + std::to_string(getpid());
    writeFile(mark.c_str(), "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long marks = 0;
    for (;;) {
        marks = 0;
        std::error_code error;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
            marks += entry.path().filename().string().rfind("mark.", 0) == 0 ? 1 : 0;
        if (marks >= 2 || std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string met = std::string(folder) + "/met";
    if (FILE *f = std::fopen(met.c_str(), "a")) {
        std::fprintf(f, "%ld\n", marks);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("RECORDING_TOOL_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fputs("---", f);
            if (std::getenv("RECORDING_TOOL_LOG_NAME")) {
                std::fputc(' ', f);
                std::fputs(std::filesystem::path(argv[0]).filename().string().c_str(), f);
            }
            std::fputc('\n', f);
            for (int i = 1; i < argc; ++i) {
                std::fputs(argv[i], f);
                std::fputc('\n', f);
            }
            std::fclose(f);
        }
    }
    if (const char *folder = std::getenv("RECORDING_TOOL_MEET")) {
        const char *meetIf = std::getenv("RECORDING_TOOL_MEET_IF");
        if (!meetIf || anyArgumentContains(argc, argv, meetIf))
            meet(folder);
    }
    if (const char *program = std::getenv("RECORDING_TOOL_EXEC")) {
        execv(program, argv);
        return 127;
    }
    if (const char *cwdLog = std::getenv("RECORDING_TOOL_CWD_LOG")) {
        if (FILE *f = std::fopen(cwdLog, "w")) {
            std::fputs(std::filesystem::current_path().string().c_str(), f);
            std::fclose(f);
        }
    }
    if (const char *names = std::getenv("RECORDING_TOOL_PRINT_ENV")) {
        std::string list = names;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(',', start), list.size());
            const std::string name = list.substr(start, end - start);
            if (!name.empty()) {
                const char *value = std::getenv(name.c_str());
                std::printf(value ? "%s=%s\n" : "%s unset\n", name.c_str(), value ? value : "");
            }
            start = end + 1;
        }
        std::fflush(stdout);
    }
    if (const char *out = std::getenv("RECORDING_TOOL_OUTPUT")) {
        long repeat = 1;
        if (const char *r = std::getenv("RECORDING_TOOL_REPEAT"))
            repeat = std::atol(r);
        for (long i = 0; i < repeat; ++i)
            std::fputs(out, stdout);
        std::fflush(stdout);
    }
    bool fail = false;
    if (const char *failIf = std::getenv("RECORDING_TOOL_FAIL_IF")) {
        for (int i = 1; i < argc; ++i)
            fail = fail || std::strstr(argv[i], failIf) != nullptr;
    }
    if (fail)
        std::fputs("failed\n", stderr);
    if (const char *err = std::getenv("RECORDING_TOOL_STDERR"))
        std::fputs(err, stderr);
    std::fflush(stderr);
    std::fclose(stdout);
    std::fclose(stderr);
    bool sleep = true;
    if (const char *sleepIf = std::getenv("RECORDING_TOOL_SLEEP_IF")) {
        sleep = false;
        for (int i = 1; i < argc; ++i)
            sleep = sleep || std::strstr(argv[i], sleepIf) != nullptr;
    }
    if (const char *text = std::getenv("RECORDING_TOOL_PARTIAL")) {
        const char *target = argc > 1 ? argv[argc - 1] : nullptr;
        if (const char *after = std::getenv("RECORDING_TOOL_PARTIAL_AFTER")) {
            target = nullptr;
            const std::size_t length = std::strlen(after);
            for (int i = 1; i < argc && !target; ++i) {
                if (std::strcmp(argv[i], after) == 0 && i + 1 < argc)
                    target = argv[i + 1];
                else if (std::strncmp(argv[i], after, length) == 0 && argv[i][length] != '\0')
                    target = argv[i] + length;
            }
        }
        if (sleep && target)
            writeFile(target, text);
    }
    if (const char *ms = std::getenv("RECORDING_TOOL_SLEEP_MS")) {
        if (sleep)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
    }
    if (const char *sig = std::getenv("RECORDING_TOOL_KILL_SELF")) {
        if (sleep)
            std::raise(std::atoi(sig));
    }
    if (fail)
        return 1;
    if (const char *text = std::getenv("RECORDING_TOOL_WRITE_LAST")) {
        if (argc > 1)
            writeFile(argv[argc - 1], text);
    }
    if (const char *option = std::getenv("RECORDING_TOOL_WRITE_AFTER")) {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], option) == 0)
                writeFile(argv[i + 1], "written");
        }
    }
    if (const char *path = std::getenv("RECORDING_TOOL_WRITE_FILE"))
        writeFile(path, "intruder");
    if (const char *code = std::getenv("RECORDING_TOOL_EXIT"))
        return std::atoi(code);
    return 0;
}
