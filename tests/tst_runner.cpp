/*
 * Starts real child processes and checks what RunTool and RunAndCapture report of them: text, exit
 * code, signal, time limit, environment and resource bounds. The child is often recording_tool, a
 * helper told what to do through RECORDING_TOOL_ variables, which a test sets in a ToolEnvironment
 * before the run; other tests start a shell or the installed ImageMagick. RunAndCapture hands back
 * text alone, while RunTool returns a ToolRun, which ToolRunFailure turns into a readable reason.
 * The Windows command line is checked as text, by splitting it again with splitWindowsArguments.
 */
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestTools.h"

#include "convert/system/ResourceLimits.h"
#include "convert/system/Runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <thread>

// How the Microsoft C runtime splits a command line into argv, for the words after the program.
static QStringList splitWindowsArguments(const QString &line)
{
    // The program name: up to the closing quote, no escapes.
    qsizetype i = 0;
    // Only a quoted program name is skipped; a bare one would come back as the first word. The
    // path used in the test holds a blank, so its quotes are there.
    if (line.startsWith(QLatin1Char('"')))
        i = line.indexOf(QLatin1Char('"'), 1) + 1;
    QStringList words;
    while (true) {
        // A run of blanks parts two words just once, and blanks at the end of the line add no
        // word.
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        if (i >= line.size())
            break;
        // From here on a word exists even if nothing is added to it. In a "" b the two quotes only
        // flip quoted on and off, and the empty word is appended all the same.
        QString word;
        bool quoted = false;
        while (i < line.size()) {
            const QChar c = line[i];
            if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))
                break;
            // Backslashes are special only in front of a quote, so the whole run is counted first.
            // Five and a quote give two backslashes and a literal quote; four and a quote give two
            // backslashes, and the quote is left to open or close a quoted part.
            if (c == QLatin1Char('\\')) {
                qsizetype n = 0;
                while (i < line.size() && line[i] == QLatin1Char('\\')) {
                    ++n;
                    ++i;
                }
                if (i < line.size() && line[i] == QLatin1Char('"')) {
                    word.append(QString(n / 2, QLatin1Char('\\')));
                    if (n % 2 == 1) {
                        word.append(QLatin1Char('"'));
                        ++i;
                    }
                } else {
                    word.append(QString(n, QLatin1Char('\\')));
                }
                // i is already past the run, and the character there has to be judged afresh: it
                // may be a blank that ends the word or a quote.
                continue;
            }
            if (c == QLatin1Char('"')) {
                // Two quotes inside a quoted part stand for one literal quote, and the part stays
                // open. This has to come before the flip below, which would close the part at the
                // first of them.
                if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    word.append(QLatin1Char('"'));
                    i += 2;
                    continue;
                }
                // The quote itself is dropped and may stand in the middle of a word: a"b c"d is
                // the one word ab cd.
                quoted = !quoted;
                ++i;
                continue;
            }
            word.append(c);
            ++i;
        }
        words.append(word);
    }
    return words;
}

class TestRunner : public QObject
{
    Q_OBJECT

private:
    // Looked for beside the test program, where the build has to put it. applicationDirPath needs
    // a QCoreApplication, so this must not be called before one exists.
    QString recordingTool() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
    }

private slots:
    void windowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("expected");
        // The same path stands without quotes in windowsCommandLine; the two must be changed
        // together.
        const QString tool = QStringLiteral("\"C:\\Program Files\\P\\vendor\\magick.exe\"");
        QTest::newRow("no arguments") << QStringList{} << tool;
        QTest::newRow("plain words") << QStringList{"-quality", "75", "C:\\t\\a.png[0]"}
                                     << tool + " -quality 75 C:\\t\\a.png[0]";
        QTest::newRow("blank") << QStringList{"BMP3:C:\\t\\a b.bmp"}
                               << tool + " \"BMP3:C:\\t\\a b.bmp\"";
        // Without its quotes the empty word would vanish, and the program would see two arguments
        // instead of three.
        QTest::newRow("empty argument") << QStringList{"a", "", "b"} << tool + " a \"\" b";
        QTest::newRow("tab") << QStringList{"a\tb"} << tool + " \"a\tb\"";
        QTest::newRow("quote") << QStringList{"say \"hi\""} << tool + " \"say \\\"hi\\\"\"";
        // A quote is reason enough to wrap the word, with or without a blank in it.
        QTest::newRow("quote without blank") << QStringList{"a\"b"} << tool + " \"a\\\"b\"";
        // The two backslashes are doubled and one more escapes the quote: 2 * 2 + 1 = 5.
        QTest::newRow("backslashes before a quote")
            << QStringList{"a\\\\\"b"} << tool + " \"a\\\\\\\\\\\"b\"";
        // The last backslash is doubled because the closing quote follows it. Left single, it
        // would make that quote a literal one and the word would not end there.
        QTest::newRow("trailing backslash in quotes")
            << QStringList{"C:\\a b\\"} << tool + " \"C:\\a b\\\\\"";
        // With no blank there is no closing quote either, so the trailing backslash stays single.
        QTest::newRow("backslashes elsewhere stay")
            << QStringList{"C:\\a\\\\b\\"} << tool + " C:\\a\\\\b\\";
        // Percent signs must arrive as written, since Ghostscript itself reads %% and %03d as its
        // pattern for page numbers.
        QTest::newRow("leading dash and percent")
            << QStringList{"-sOutputFile=C:\\x\\100%%-%03d.bmp"}
            << tool + " -sOutputFile=C:\\x\\100%%-%03d.bmp";
    }

    void windowsCommandLine()
    {
        QFETCH(QStringList, params);
        QFETCH(QString, expected);
        const QString tool = QStringLiteral("C:\\Program Files\\P\\vendor\\magick.exe");
        // The fixed text and the way back complete each other: needless quotes would pass the
        // splitting, and a mistaken idea of the quoting rules could sit in the expected text.
        const QString line = WindowsCommandLine(tool, params);
        QCOMPARE(line, expected);
        // The program splits it back into exactly the words it was given.
        QCOMPARE(splitWindowsArguments(line), params);
    }

    void capture_data()
    {
        QTest::addColumn<QByteArray>("output");
        // How often the tool writes output. Linux limits one environment string to 128 KiB with
        // the usual 4 KiB pages, so the megabyte is passed as four bytes and a count: 4 * 262144 =
        // 1048576.
        QTest::addColumn<int>("repeat");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QByteArray() << 1 << QByteArray() << QString();
        QTest::newRow("standard error only")
            << QByteArray() << 1 << QByteArray("convert: warning\n")
            << QStringLiteral("convert: warning\n");
        // Both streams end up in one string, so a tool's complaint keeps its place after what was
        // printed before it.
        QTest::newRow("both, in order written")
            << QByteArray("out\n") << 1 << QByteArray("err\n") << QStringLiteral("out\nerr\n");
        // 254 ASCII bytes put the two bytes of the e-acute on each side of a 255-byte read.
        QTest::newRow("character split across reads")
            << QByteArray(254, 'a') + "\xc3\xa9z" << 1 << QByteArray()
            << QString(254, QLatin1Char('a')) + QStringLiteral("\u00e9z");
        // 1 MiB of four-byte groups with a three-byte character: every read size splits some.
        QTest::newRow("one megabyte") << QByteArray("x\xe7\x8c\xab") << 262144 << QByteArray()
                                      << QStringLiteral("x\u732b").repeated(262144);
        // The two bytes that cannot occur in UTF-8 give one replacement character each, and
        // decoding goes on behind them, so the exclamation mark survives.
        QTest::newRow("invalid UTF-8") << QByteArray("ok \xff\xfe!") << 1 << QByteArray()
                                       << QStringLiteral("ok \ufffd\ufffd!");
    }

    void capture()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, repeat);
        QFETCH(QByteArray, error);
        QFETCH(QString, expected);
        ToolEnvironment env;
        if (!output.isEmpty()) {
            env.set("RECORDING_TOOL_OUTPUT", output);
            env.set("RECORDING_TOOL_REPEAT", QByteArray::number(repeat));
        }
        if (!error.isEmpty())
            env.set("RECORDING_TOOL_STDERR", error);

        const QString text = RunAndCapture(recordingTool(), {});
        // Sizes first: for the megabyte row a mismatch is then told in two numbers, before strings
        // of 524288 characters are compared.
        QCOMPARE(text.size(), expected.size());
        QCOMPARE(text, expected);
    }

    // The arguments arrive as given, and the call returns only once the tool has ended, even
    // when the tool closed its output long before.
    void argumentsAndWaitForEnd()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        // Serves as the last argument, which the tool takes as the file to write when it ends, and
        // so carries a percent sign, blanks and quotes as well.
        const QString marker = dir.filePath(QStringLiteral("-written at the end %d \"x\".txt"));
        // A shell on the way would drop the empty word, strip the quotes and run touch x; these
        // have to come through untouched.
        const QStringList params{QStringLiteral("a b"),          QString(),
                                 QStringLiteral("\"q\""),        QStringLiteral("-resize"),
                                 QStringLiteral("50%"),          QStringLiteral("$(touch x) `y` *"),
                                 QStringLiteral("\u00fc\u732b"), marker};
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        // The pause catches a call that returns too early: the marker would still be missing when
        // it is opened below.
        env.set("RECORDING_TOOL_SLEEP_MS", "300");
        env.set("RECORDING_TOOL_WRITE_LAST", "done");

        QCOMPARE(RunAndCapture(recordingTool(), params), QString());

        QFile marks(marker);
        QVERIFY(marks.open(QIODevice::ReadOnly));
        QCOMPARE(marks.readAll(), QByteArray("done"));
        QFile logFile(log);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The log holds "---" and then one argument a line. Eight arguments split into ten parts,
        // the last one empty after the final line break; with both ends taken off, the eight are
        // left.
        QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.takeFirst(), QStringLiteral("---"));
        QCOMPARE(lines, params);
        // A tool runs in its own folder, as toolFolderWithBlanks checks, so this is where a
        // shell's touch x would have left its file.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/x")));
    }

    void toolThatCannotStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("createFile");
        QTest::newRow("missing executable") << QStringLiteral("no-such-tool") << false;
        // A file made through QFile gets no execute permission, which is what keeps the script
        // from starting.
        QTest::newRow("not executable") << QStringLiteral("plain-file") << true;
    }

    void toolThatCannotStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, createFile);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        if (createFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Were the script handed to a shell all the same, its "started" would turn up in the
            // captured text.
            file.write("#!/bin/sh\necho started\n");
        }
        // Empty text is also what a silent tool gives, so a caller who must tell the two apart
        // needs RunTool and its Started.
        QCOMPARE(RunAndCapture(path, {QStringLiteral("-version")}), QString());
        QCOMPARE(RunAndCapture(path, {}), QString());
    }

    void toolFolderWithBlanks()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("Program Files/my tools"));
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/magick");
        // QFile::copy takes the permissions along, so the copy can be executed.
        QVERIFY(QFile::copy(recordingTool(), tool));
        const QString cwdLog = dir.filePath(QStringLiteral("cwd.txt"));
        ToolEnvironment env;
        env.set("RECORDING_TOOL_OUTPUT", "ran");
        env.set("RECORDING_TOOL_CWD_LOG", cwdLog.toUtf8());

        QCOMPARE(RunAndCapture(tool, {}), QStringLiteral("ran"));

        QFile log(cwdLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Canonical on both sides, because the temporary folder may be reached through a symbolic
        // link while the child reports the resolved path.
        QCOMPARE(QFileInfo(QString::fromUtf8(log.readAll())).canonicalFilePath(),
                 QFileInfo(folder).canonicalFilePath());
    }

    // A run counts only when the tool ended by itself with 0; a tool killed after writing half a
    // file left something on disk, and that must not pass.
    void outcome_data()
    {
        // An empty exitCode or killSignal leaves that variable unset, and a signal of 0 stands for
        // a tool that no signal ended.
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QByteArray>("killSignal");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        QTest::newRow("clean") << QByteArray() << QByteArray() << true << 0 << QString();
        QTest::newRow("exit code") << QByteArray("3") << QByteArray() << false << 0
                                   << QStringLiteral("ImageMagick failed with exit code 3");
        QTest::newRow("killed")
            << QByteArray() << QByteArray::number(SIGKILL) << false << int(SIGKILL)
            << QStringLiteral("ImageMagick was killed by signal %1").arg(SIGKILL);
        QTest::newRow("interrupted")
            << QByteArray() << QByteArray::number(SIGINT) << false << int(SIGINT)
            << QStringLiteral("ImageMagick was killed by signal %1").arg(SIGINT);
    }

    void outcome()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(QByteArray, killSignal);
        QFETCH(bool, succeeded);
        QFETCH(int, signal);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString written = dir.filePath(QStringLiteral("out.tiff"));
        ToolEnvironment env;
        env.set("RECORDING_TOOL_PARTIAL", "half a file");
        if (!exitCode.isEmpty())
            env.set("RECORDING_TOOL_EXIT", exitCode);
        if (!killSignal.isEmpty())
            env.set("RECORDING_TOOL_KILL_SELF", killSignal);

        const ToolRun run = RunTool(recordingTool(), {written});

        QVERIFY(run.Started);
        // The file is there in the failed rows too, so its presence can never stand for success.
        QVERIFY(QFileInfo(written).size() > 0);
        QCOMPARE(run.succeeded(), succeeded);
        // Crashed goes with a signal only: exit code 3 is a failure but no crash.
        QCOMPARE(run.Crashed, signal != 0);
        QCOMPARE(run.Signal, signal);
        // For the clean run the reason must be empty, so callers get no words for a success.
        QCOMPARE(ToolRunFailure(QStringLiteral("ImageMagick"), run), reason);
    }

    void cannotStartIsNoSuccess()
    {
        const ToolRun run = RunTool(QStringLiteral("/nonexistent/magick"), {});
        QVERIFY(!run.Started);
        QVERIFY(!run.succeeded());
        // What follows the colon is left open; only the part before it is fixed.
        QVERIFY(ToolRunFailure(QStringLiteral("ImageMagick"), run)
                    .startsWith(QStringLiteral("ImageMagick could not start: ")));
    }

    // A run past its limit is ended and says so; a stop still wins within a second, also when a
    // limit is set.
    void timeLimit_data()
    {
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<int>("stopAfterMs");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<QString>("reason");
        // -1 means that no thread sets the stop flag. The 300 ms limit is told in seconds, as 0.3.
        QTest::newRow("limit passed")
            << qint64(300) << -1 << true << QStringLiteral("Ghostscript timed out after 0.3 s");
        // The limit of two minutes is longer than the tool's sleep, so the flag set after 200 ms
        // is what has to end this run.
        QTest::newRow("stopped before the limit")
            << qint64(120000) << 200 << false << QStringLiteral("stopped");
    }

    void timeLimit()
    {
        QFETCH(qint64, limitMs);
        QFETCH(int, stopAfterMs);
        QFETCH(bool, timedOut);
        QFETCH(QString, reason);
        ToolEnvironment env;
        // Far beyond the 20 s allowed at the end, which in turn leave a busy machine ample room
        // over the 300 ms limit.
        env.set("RECORDING_TOOL_SLEEP_MS", "60000");
        // Written by the other thread while RunTool watches it, hence atomic. It lives on this
        // stack, so the thread must be joined before the function is left.
        std::atomic_bool stop = false;
        std::thread stopper;
        if (stopAfterMs >= 0) {
            stopper = std::thread([&stop, stopAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                stop = true;
            });
        }
        QElapsedTimer timer;
        timer.start();
        const ToolRun run = RunTool(recordingTool(), {}, ToolRunOptions{&stop, {}, limitMs});
        // Taken before the join, so that it measures the run alone.
        const qint64 elapsed = timer.elapsed();
        // Joined ahead of the checks: a failed check returns from the function, and destroying a
        // thread that is still joinable ends the whole program.
        if (stopper.joinable())
            stopper.join();

        QCOMPARE(run.TimedOut, timedOut);
        QCOMPARE(run.Stopped, !timedOut);
        QVERIFY(!run.succeeded());
        QCOMPARE(ToolRunFailure(QStringLiteral("Ghostscript"), run), reason);
        // The tool would sleep a minute: it was ended, not waited for.
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    }

    // What would change the tools' behaviour from outside is gone; what they need stays; the
    // resource limits are set whatever the caller had.
    void environment()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ToolEnvironment env;
        env.set("GS_OPTIONS", "-dNOSAFER");
        env.set("GS_LIB", "/tmp/evil");
        env.set("MAGICK_CONFIGURE_PATH", "/tmp/evil");
        env.set("MAGICK_MEMORY_LIMIT", "64GiB");
        env.set("MAGICK_THREAD_LIMIT", "1");
        // The tool prints these in the order of this list, as NAME=value or NAME unset; expected
        // below must keep the same order.
        env.set("RECORDING_TOOL_PRINT_ENV",
                "GS_OPTIONS,GS_LIB,MAGICK_CONFIGURE_PATH,MAGICK_MEMORY_LIMIT,MAGICK_THREAD_LIMIT,"
                "MAGICK_LIST_LENGTH_LIMIT,MAGICK_AREA_LIMIT,MAGICK_DISK_LIMIT,TMPDIR,"
                "MAGICK_TEMPORARY_PATH,PATH,HOME,LANG");

        // The options are the stop flag, the run's private folder and the limit in milliseconds.
        // No flag is given here, and a limit of 0 must not end the run.
        const ToolRun run = RunTool(recordingTool(), {}, ToolRunOptions{nullptr, dir.path(), 0});

        QVERIFY(run.succeeded());
        const QStringList lines = run.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The two Ghostscript variables are gone, but MAGICK_CONFIGURE_PATH is pointed at the
        // private folder instead of being removed. The caller's 64GiB gives way to 256MiB. Both
        // variables for temporary files name the private folder too, while PATH, HOME and LANG
        // pass through.
        const QStringList expected{
            QStringLiteral("GS_OPTIONS unset"),
            QStringLiteral("GS_LIB unset"),
            QStringLiteral("MAGICK_CONFIGURE_PATH=") + dir.path(),
            QStringLiteral("MAGICK_MEMORY_LIMIT=256MiB"),
            QStringLiteral("MAGICK_THREAD_LIMIT=1"),
            QStringLiteral("MAGICK_LIST_LENGTH_LIMIT=1000"),
            QStringLiteral("MAGICK_AREA_LIMIT=128000000"),
            QStringLiteral("MAGICK_DISK_LIMIT=4096MiB"),
            QStringLiteral("TMPDIR=") + dir.path(),
            QStringLiteral("MAGICK_TEMPORARY_PATH=") + dir.path(),
            QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
            QStringLiteral("HOME=") + qEnvironmentVariable("HOME"),
            QStringLiteral("LANG=") + qEnvironmentVariable("LANG"),
        };
        QCOMPARE(lines, expected);
        // The caller's folder of policies is replaced by the run's own, which holds the limits.
        QCOMPARE(readFile(dir.filePath(QStringLiteral("policy.xml"))), MagickPolicyXml());
    }

    // Every run is bounded in memory and in the size of each file it writes, the JPEG XL and
    // AVIF coders with more room; a write past the file bound fails with EFBIG (SIGXFSZ is
    // ignored), which the tool reports, instead of a signal that names nothing. Shown by a shell
    // under each tool's name that lowers its file bound further and writes past it.
    void boundsOfEveryRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("addressBytes");
        // The file name is all that changes in the call from row to row, so the bound on memory
        // has to be chosen by it.
        QTest::newRow("ImageMagick") << "convert" << ResourceLimits::ToolAddressBytes;
        QTest::newRow("Ghostscript") << "gs" << ResourceLimits::ToolAddressBytes;
        QTest::newRow("cjxl") << "cjxl" << ResourceLimits::EncoderAddressBytes;
        QTest::newRow("djxl") << "djxl" << ResourceLimits::EncoderAddressBytes;
        QTest::newRow("avifenc") << "avifenc" << ResourceLimits::EncoderAddressBytes;
        QTest::newRow("dcraw_emu") << "dcraw_emu" << ResourceLimits::EncoderAddressBytes;
    }

    void boundsOfEveryRun()
    {
        QFETCH(QString, name);
        QFETCH(qint64, addressBytes);
        QTemporaryDir dir;
        const QString tool = dir.filePath(name);
        // The shell is what runs, yet it must get the bounds of the tool it is named after: the
        // link's own name counts, not its target.
        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), tool));
        // cat inherits the limits and prints them. ulimit -f 8 counts blocks of 512 bytes, so head
        // fails after 4096 of its 100000 bytes. The echo comes last, which lets the shell end with
        // 0 and the run succeed in spite of that.
        const ToolRun run =
            RunTool(tool, {QStringLiteral("-c"),
                           QStringLiteral("cat /proc/self/limits; ulimit -f 8; "
                                          "head -c 100000 /dev/zero > big; echo written: $?")});
        QVERIFY2(run.succeeded(), qPrintable(run.Output));
        // A line of these limits has a soft and a hard value. The number counts only if both are
        // equal, since a process may raise its soft limit up to the hard one. A missing line,
        // "unlimited" or two different values give -1.
        const auto limit = [&](const char *Name) {
            const QRegularExpression line(
                QStringLiteral("%1 +(\\d+) +(\\d+)").arg(QLatin1String(Name)));
            const QRegularExpressionMatch m = line.match(run.Output);
            return m.hasMatch() && m.captured(1) == m.captured(2) ? m.captured(1).toLongLong() : -1;
        };
        QCOMPARE(limit("Max address space"), addressBytes);
        QCOMPARE(limit("Max file size"), ResourceLimits::FileBytes);
        QCOMPARE(limit("Max core file size"), 0);
        // The system's words for EFBIG. head writes them to standard error, which Output holds as
        // well.
        QVERIFY2(run.Output.contains(QLatin1String("File too large")), qPrintable(run.Output));
        // This is head's own exit code. Had SIGXFSZ ended it, the shell would show 128 plus the
        // signal's number.
        QVERIFY2(run.Output.contains(QLatin1String("written: 1")), qPrintable(run.Output));
        // The 8 * 512 bytes that still fitted. The relative name big lands in dir because the tool
        // runs in its own folder.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("big"))).size(), 4096);
    }

    // The real ImageMagick takes the limits from the environment it gets.
    void imageMagickReadsTheLimits()
    {
        const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
        if (convert.isEmpty())
            QSKIP("ImageMagick is not installed");
        // -list resource prints the limits in force, so the values are read back from ImageMagick
        // and not from what was passed to it.
        const ToolRun run = RunTool(convert, {QStringLiteral("-list"), QStringLiteral("resource")});
        QVERIFY(run.succeeded());
        QVERIFY2(run.Output.contains(QStringLiteral("List length: 1000")), qPrintable(run.Output));
        QVERIFY2(run.Output.contains(QStringLiteral("Memory: 256MiB")), qPrintable(run.Output));
    }

    // With a private folder, ImageMagick reads the run's policy before the system's, which is a
    // ceiling the variables cannot raise: Debian's allows 1 GiB of disk, too little for a
    // picture at the pixel limit. Read back by ImageMagick itself, the writer of no byte of it.
    void imageMagickReadsThePolicy()
    {
        const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
        if (convert.isEmpty())
            QSKIP("ImageMagick is not installed");
        QTemporaryDir dir;
        // The folder has to exist before the run, which puts its policy.xml there, and has to stay
        // until the tool has ended.
        const ToolRun run = RunTool(convert, {QStringLiteral("-list"), QStringLiteral("resource")},
                                    ToolRunOptions{nullptr, dir.path(), 0});
        QVERIFY(run.succeeded());
        // ImageMagick shortens the figures: the 128000000 and 4096MiB of environment() show here
        // as 128MP and 4GiB. A changed limit needs new figures in both tests.
        for (const char *line : {"Width: 16KP", "Height: 16KP", "Area: 128MP", "List length: 1000",
                                 "Memory: 256MiB", "Map: 512MiB", "Disk: 4GiB"})
            QVERIFY2(run.Output.contains(QLatin1String(line)), qPrintable(run.Output));
    }
};

PICTRAIL_TEST_MAIN_CORE(TestRunner)
#include "tst_runner.moc"
