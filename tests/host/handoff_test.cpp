// Real host processes against each other: the first keeps the window and the
// store, later ones hand their paths over and end.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

#include "handoff.h"

namespace {

// Splits the file into non-empty lines; a missing or unreadable file gives an empty list, so
// polling before the host has written anything just finds nothing.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class HandoffTest : public QObject {
    Q_OBJECT

private:
    // A fresh temporary root for each test; the host's runtime, home, state and data folders are
    // all redirected below it.
    std::unique_ptr<QTemporaryDir> root_;
    // Every started process, parented to the test object, is stopped and deleted in cleanup.
    QList<QProcess *> processes_;

    QString path(const QString &relative) const { return root_->filePath(relative); }
    QString probeLog() const { return path("probe.txt"); }
    // The host's own log under XDG_STATE_HOME; tests count exact lines in it, and all processes of
    // one test write to it.
    QString hostLog() const { return path("state/quorvel/Explanation.txt"); }
    // The instance socket under XDG_RUNTIME_DIR, where the first instance listens and later ones
    // connect.
    QString socketPath() const { return path("run/quorvel/instance.sock"); }

    // Starts without waiting for the process. Every XDG folder and HOME points into the root, the
    // platform is offscreen, and the probe log path is passed in. The working directory defaults
    // to home; program can be /bin/sh for raw-byte arguments.
    QProcess *startHost(const QStringList &arguments, const QString &workingDirectory = {},
                        const QString &program = QStringLiteral(PROBE_HOST_PATH))
    {
        auto *process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("HOME", path("home"));
        env.insert("XDG_STATE_HOME", path("state"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_PROBE_LOG", probeLog());
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workingDirectory.isEmpty() ? path("home") : workingDirectory);
        // Forwarded channels put the host's own output into the test output.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        processes_ << process;
        return process;
    }

    // Returns the rest of each probe line that starts with prefix, in file order; for example
    // "args: a|b" with prefix "args: " gives "a|b".
    QStringList probeLines(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : readLines(probeLog()))
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }

    // Polls every 50 ms for an exact matching line, for 10 s by default; on timeout it prints the
    // whole probe log before returning false.
    bool waitForProbe(const QString &line, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (readLines(probeLog()).contains(line))
                return true;
            QTest::qWait(50);
        }
        qWarning() << "probe log:" << readLines(probeLog());
        return false;
    }

    // Returns the exit code on a normal exit, -1 if the process is still running after 15 s, and
    // -2 if it crashed, so a QCOMPARE with 0 tells these cases apart.
    int runToEnd(QProcess *process)
    {
        if (!process->waitForFinished(15000))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    }

    // Encodes with the host's own frame encoder, then waits up to 5 s for a 4-byte answer; returns
    // nullopt if none comes.
    std::optional<std::uint32_t> sendFrame(QLocalSocket &socket, std::uint32_t tag, const QByteArray &data)
    {
        hostcore::HandoffFrame frame{tag, std::vector<std::uint8_t>(data.begin(), data.end())};
        const auto bytes = hostcore::EncodeHandoffFrame(frame);
        socket.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
        socket.flush();
        QElapsedTimer timer;
        timer.start();
        while (socket.bytesAvailable() < 4 && timer.elapsed() < 5000)
            socket.waitForReadyRead(100);
        if (socket.bytesAvailable() < 4)
            return std::nullopt;
        const QByteArray answer = socket.read(4);
        // Only the first of the four answer bytes is returned; the expected answers 0 and 1 fit in
        // it.
        return static_cast<std::uint8_t>(answer[0]);
    }

private slots:
    void init()
    {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        // The folder with a space and a non-ASCII letter checks that such paths are handed over
        // unchanged.
        for (const char *dir : {"run", "home", "state", "data", "files/relative", "files/with space ü"})
            QVERIFY(QDir().mkpath(path(dir)));
        // The runtime folder is owner-only, as the XDG base directory specification requires of
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Empty files, so these paths exist; missing/x.txt is never created.
        for (const char *file : {"files/a.txt", "files/relative/r.txt", "files/with space ü/b.txt"}) {
            QFile f(path(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    void cleanup()
    {
        // SIGTERM first, SIGKILL after 5 s, so the root is removed only after the hosts are gone.
        for (QProcess *process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(2000);
            }
        }
        qDeleteAll(processes_);
        processes_.clear();
        root_.reset();
    }

    void firstInstanceStoresItsPathsBeforeTheLibraryStarts()
    {
        // From files, "./relative/r.txt" must become files/relative/r.txt. The literal "%1" and
        // the missing file must be dropped from the start files, though args still logs all five.
        QProcess *first = startHost({"--minimized", path("files/a.txt"), "./relative/r.txt", "%1", "missing/x.txt"},
                                    path("files"));
        QVERIFY(waitForProbe("ready"));
        QCOMPARE(probeLines("args: "), QStringList{"--minimized|" + path("files/a.txt") + "|./relative/r.txt|%1|missing/x.txt"});
        QCOMPARE(probeLines("version: "), QStringList{"1.0.1"});
        QCOMPARE(probeLines("start hasShareData: "), QStringList{"true"});
        // The relative argument is resolved where the user typed it, not in
        // the folder the host moves to, and without its "./".
        QCOMPARE(probeLines("start files: "), QStringList{path("files/a.txt") + "|" + path("files/relative/r.txt")});

        // A terminated first instance must exit with code 0 and write the shutdown line last.
        first->terminate();
        QCOMPARE(runToEnd(first), 0);
        const QStringList log = readLines(hostLog());
        QVERIFY(log.filter("[MAIN] ✅ First instance - proceeding with initialization").size() == 1);
        QVERIFY(log.filter("[MAIN] ⚠️ Skipping literal %1 placeholder at index 3").size() == 1);
        QVERIFY(log.last().endsWith("[MAIN] ✅ Application shutting down"));
        // The working directory moved to the per-user data folder.
        QVERIFY(QFileInfo(path("data/Quorvel")).isDir());
    }

    void secondInstanceHandsOverEveryPathInOrder()
    {
        startHost({});
        QVERIFY(waitForProbe("ready"));
        QCOMPARE(probeLines("start hasShareData: "), QStringList{"false"});

        const QString spaced = path("files/with space ü/b.txt");
        // "--minimized" is not a path, so only the three files are handed over, in command-line
        // order.
        QProcess *second = startHost({path("files/a.txt"), spaced, "relative/r.txt", "--minimized"}, path("files"));
        QCOMPARE(runToEnd(second), 0);

        const QString all = path("files/a.txt") + "|" + spaced + "|" + path("files/relative/r.txt");
        // The first instance started with no files, so its list after the hand-off is exactly the
        // three paths in order.
        QVERIFY(waitForProbe("files: " + all));
        QCOMPARE(probeLines("call: "), QStringList({"onNewShareData", "onNewShareData", "onNewShareData"}));
        // Each successful hand-off also brings the window forward.
        QVERIFY(waitForProbe("visible: true"));

        const QStringList log = readLines(hostLog());
        QCOMPARE(log.filter("[MAIN] ✅ File path sent successfully to existing instance").size(), 3);
        QCOMPARE(log.filter("[MAIN] ✅ Exiting (handed off 3 file(s) to existing instance)").size(), 1);
        QCOMPARE(log.filter("[VANTRELL_WINDOW] ✅ Notified Vantrell via onNewShareData").size(), 3);
    }

    // "cd folder && quorvel name": a bare name is the file in the folder it
    // was typed in, for the first process and for a later one started
    // elsewhere (the running one has long moved to its own folder).
    void bareNamesAreFilesOfTheFolderTheyWereTypedIn()
    {
        // The bare name is resolved in files, the folder the host was started in.
        startHost({"a.txt", "--minimized"}, path("files"));
        QVERIFY(waitForProbe("ready"));
        QCOMPARE(probeLines("start files: "), QStringList{path("files/a.txt")});

        QProcess *second = startHost({"r.txt"}, path("files/relative"));
        QCOMPARE(runToEnd(second), 0);
        QVERIFY(waitForProbe("files: " + path("files/a.txt") + "|" + path("files/relative/r.txt")));
        const QStringList log = readLines(hostLog());
        QCOMPARE(log.filter("[MAIN] 📊 Total valid file paths found: 1").size(), 1);
        QCOMPARE(log.filter("[MAIN] ✅ Exiting (handed off 1 file(s) to existing instance)").size(), 1);
    }

    // A name that is no UTF-8 (a Latin-1 "é" here) is handed over decoded as
    // the file system names it, by the first instance's own command line
    // and by a later process; it never arrives as an empty path.
    void fileNamesThatAreNotUtf8ArriveDecoded()
    {
        // The raw Latin-1 byte for "é" is appended to the encoded folder name.
        const QByteArray latin1Name = QFile::encodeName(path("files")) + "/caf\xE9.txt";
        // QFile would encode a decoded name as UTF-8; the raw bytes are what
        // the test needs on disk.
        FILE *raw = std::fopen(latin1Name.constData(), "w");
        QVERIFY(raw);
        std::fclose(raw);
        // The form expected after decoding: the invalid byte becomes U+FFFD.
        const QString decoded = path("files") + QStringLiteral("/caf\uFFFD.txt");

        // Arguments with raw bytes need a shell: QProcess encodes them as UTF-8.
        auto startWithRawName = [this](const QString &workingDirectory) {
            // $0 is the host path given after the script; printf's octal \351 is the byte 0xE9;
            // exec replaces the shell so QProcess tracks the host itself.
            return startHost({"-c", R"sh(exec "$0" "$(printf './caf\351.txt')")sh", QStringLiteral(PROBE_HOST_PATH)},
                             workingDirectory, QStringLiteral("/bin/sh"));
        };
        QProcess *first = startWithRawName(path("files"));
        QVERIFY(waitForProbe("ready"));
        QCOMPARE(probeLines("start files: "), QStringList{decoded});

        QProcess *second = startWithRawName(path("files"));
        QCOMPARE(runToEnd(second), 0);
        // The first instance's own file plus the one handed over, both decoded the same way.
        QVERIFY(waitForProbe("files: " + decoded + "|" + decoded));
        QCOMPARE(readLines(hostLog()).filter("[MAIN] ✅ File path sent successfully to existing instance").size(), 1);
        first->terminate();
        QCOMPARE(runToEnd(first), 0);
    }

    void secondInstanceWithoutPathsOnlyBringsTheWindowForward()
    {
        startHost({"--minimized"});
        QVERIFY(waitForProbe("ready"));
        // A host started minimized has not reported itself visible.
        QVERIFY(!readLines(probeLog()).contains("visible: true"));
        QProcess *second = startHost({"--minimized"});
        QCOMPARE(runToEnd(second), 0);
        QVERIFY(waitForProbe("visible: true"));
        // With no paths, no onNewShareData call is made.
        QCOMPARE(probeLines("call: "), QStringList{});
        QCOMPARE(readLines(hostLog()).filter("[MAIN] ⚠️ No valid file path found in arguments, just bringing window to front").size(), 1);
    }

    void malformedFramesAreRefused_data()
    {
        QTest::addColumn<quint32>("tag");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("answer");
        // Writes each code unit low byte first (UTF-16LE), then extraNul zero code units;
        // "/x/valid" with 2 gives 16 text bytes and 4 zero bytes.
        auto utf16 = [](const char16_t *s, int extraNul) {
            QByteArray out;
            for (const char16_t *p = s; *p; ++p) {
                out.append(char(*p & 0xFF));
                out.append(char(*p >> 8));
            }
            out.append(QByteArray(2 * extraNul, '\0'));
            return out;
        };
        QTest::newRow("valid") << 1025u << utf16(u"/x/valid", 2) << 1u;
        QTest::newRow("other tag") << 1024u << utf16(u"/x/other", 2) << 0u;
        QTest::newRow("no NUL") << 1025u << utf16(u"/x/nonul", 0) << 0u;
        // One zero code unit with its last byte cut off leaves an odd byte count.
        QTest::newRow("odd size") << 1025u << utf16(u"/x/odd", 1).chopped(1) << 0u;
        QTest::newRow("empty") << 1025u << QByteArray() << 0u;
        // Only the terminator, so the path itself is empty.
        QTest::newRow("empty path") << 1025u << utf16(u"", 2) << 0u;
    }

    void malformedFramesAreRefused()
    {
        QFETCH(quint32, tag);
        QFETCH(QByteArray, data);
        QFETCH(quint32, answer);
        startHost({});
        QVERIFY(waitForProbe("ready"));

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(5000));
        QCOMPARE(sendFrame(socket, tag, data), std::optional<std::uint32_t>(answer));
        // Whatever came before, a good path afterwards is stored alone.
        QCOMPARE(sendFrame(socket, 1025, QByteArray("/\0g\0o\0o\0d\0\0\0", 12)), std::optional<std::uint32_t>(1));
        // Only the valid row adds its path before "/good"; a refused frame stores nothing.
        const QString expected = answer ? "files: /x/valid|/good" : "files: /good";
        QVERIFY(waitForProbe(expected));
    }

    void oversizedFrameIsRefusedUnread()
    {
        startHost({});
        QVERIFY(waitForProbe("ready"));
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray header("\x01\x04\x00\x00\x00\x00\x10\x00", 8); // tag 1025, 1 MiB announced
        socket.write(header);
        // Only 4 KiB of the announced body is sent; the host must answer 0 and close without
        // waiting for the rest.
        socket.write(QByteArray(4096, 'x'));
        QVERIFY(socket.waitForReadyRead(5000));
        QCOMPARE(socket.read(4), QByteArray("\0\0\0\0", 4));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(probeLines("call: "), QStringList{});
    }

    void socketIsPrivateToTheUser()
    {
        startHost({});
        QVERIFY(waitForProbe("ready"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path("run/quorvel")).constData(), &info), 0);
        // The per-user folder is exactly 0700.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
        // The socket may have any owner bits but none for group or others.
        QCOMPARE(info.st_mode & 0077, 0u);
    }

    void killedFirstInstanceIsReplaced()
    {
        QProcess *first = startHost({});
        QVERIFY(waitForProbe("ready"));
        // SIGKILL gives the host no chance to clean up, so its socket file stays behind.
        first->kill();
        first->waitForFinished(5000);
        // Removing the probe log makes sure the next "ready" comes from the new process.
        QFile::remove(probeLog());

        startHost({});
        QVERIFY(waitForProbe("ready"));
        // The host log is shared, so it holds one first-instance line from each process.
        QCOMPARE(readLines(hostLog()).filter("[MAIN] ✅ First instance - proceeding with initialization").size(), 2);

        // The new first instance took over the leftover socket as well.
        QProcess *second = startHost({path("files/a.txt")});
        QCOMPARE(runToEnd(second), 0);
        QVERIFY(waitForProbe("files: " + path("files/a.txt")));
    }
};

// Creates a QCoreApplication only; the test process needs no GUI because the hosts run offscreen.
QTEST_GUILESS_MAIN(HandoffTest)
#include "handoff_test.moc"
