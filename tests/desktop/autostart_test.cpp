// Start at login on Linux: the autostart entry written for hostile
// executable paths is valid and, launched as a session would launch it,
// starts exactly that executable with "--minimized"; the service applies
// the stored choice at every start.
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "platform/linux/xdg_autostart.h"
#include "providers/preference_store.h"
#include "services/startup_service.h"

using namespace quorvel;

namespace {

// Turns the recorder's output back into an argument list. Every argument ends in a NUL byte, so
// splitting leaves one empty last part, which is dropped: "a\0b\0" splits to "a", "b", "" and
// gives ["a", "b"]. A file that is missing or cannot be opened gives an empty list, so the
// QTRY_COMPARE below keeps polling until the launched program has written its record.
QStringList readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &part : file.readAll().split('\0'))
        arguments << QString::fromUtf8(part);
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return arguments;
}

// Lists every file under root, hidden ones included and subfolders searched, as sorted paths
// relative to root. The launch test uses it to show that the recorder is the only file in its work
// folder.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class AutostartTest : public QObject {
    Q_OBJECT

private slots:
    // Each row places a copy of the recorder under a folder and file name holding something that
    // desktop-entry quoting, field codes or a shell give a meaning to. The last row makes a folder
    // whose name starts like the "--minimized" option itself.
    void hostileExecutablePathsRoundTrip_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank") << "with blank" << "quorvel app";
        QTest::newRow("percent") << "p" << "100%";
        QTest::newRow("field code") << "p" << "run %f %u";
        QTest::newRow("double quote") << "p" << "say \"hi\"";
        QTest::newRow("variable") << "p" << "$HOME";
        QTest::newRow("backtick") << "p" << "`touch pwned`";
        QTest::newRow("command substitution") << "p" << "$(touch pwned)";
        QTest::newRow("backslash") << "back\\slash" << "a\\b";
        QTest::newRow("single quote") << "p" << "it's";
        QTest::newRow("semicolon") << "p" << "a; touch pwned";
        QTest::newRow("non-ASCII") << "Überprüfung" << "квит 名前";
        QTest::newRow("line break") << "p" << "two\nlines";
        QTest::newRow("tab") << "p" << "a\tb";
        QTest::newRow("folder like an option") << "--minimized x" << "quorvel";
    }

    void hostileExecutablePathsRoundTrip()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // The entry is started through "gio launch", which stands in for the session's own
        // launcher, so the row cannot run without it.
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            QSKIP("gio is not installed (libglib2.0-bin)");
        QTemporaryDir root;
        const QString work = root.filePath(QStringLiteral("work"));
        QDir().mkpath(work + QLatin1Char('/') + folder);
        const QString executable = work + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        // The recorder binary, whose path comes from the QUORVEL_ARGV_RECORDER definition, is
        // copied under the test name. Whatever Exec line gio runs, the arguments it really
        // received end up in the record file.
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_ARGV_RECORDER), executable));
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The executable is passed as bytes from QFile::encodeName, so non-ASCII names reach the
        // entry in the local file-name encoding. The entry goes in a "config" folder beside
        // "work", which keeps it out of the work tree that filesUnder checks.
        XdgAutostart autostart(root.filePath(QStringLiteral("config")));
        autostart.setup(QStringLiteral("Quorvel"), QFile::encodeName(executable), {QStringLiteral("--minimized")});
        QVERIFY(!autostart.isEnabled());
        autostart.enable();
        QVERIFY(autostart.isEnabled());

        // Validation runs only where desktop-file-validate is installed. A non-zero exit fails the
        // row and shows the tool's output.
        if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
            QProcess validate;
            validate.start(QStringLiteral("desktop-file-validate"), {autostart.entryPath()});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        const QString record = root.filePath(QStringLiteral("record"));
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_ARGV_RECORD"), record);
        launch.setProcessEnvironment(environment);
        // The launched process runs in work, so a command run out of the name, such as the rows
        // that touch a file, would leave that file in work where filesUnder finds it.
        launch.setWorkingDirectory(work);
        launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), autostart.entryPath()});
        QVERIFY(launch.waitForFinished(10000));
        QCOMPARE(launch.exitCode(), 0);
        // Both checks poll, because the launched recorder may still be running when gio exits. The
        // expected list shows that argv[0] is the full executable path and that "--minimized" is
        // the one other argument.
        QTRY_VERIFY(QFileInfo::exists(record));
        QTRY_COMPARE(readRecord(record), (QStringList{executable, QStringLiteral("--minimized")}));
        // Nothing ran but the recorder: no file appeared beside it.
        QCOMPARE(filesUnder(work), QStringList{QDir(work).relativeFilePath(executable)});
    }

    // Each row appends text to the entry after enable(). Hidden=true or
    // X-GNOME-Autostart-enabled=false turn it off. The same key under a later "[Other]" heading
    // leaves it on, so only the entry's own group is read.
    void entryStates_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("on");
        QTest::newRow("as written") << "" << true;
        QTest::newRow("hidden") << "Hidden=true\n" << false;
        QTest::newRow("switched off") << "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("in another group") << "[Other]\nHidden=true\n" << true;
    }

    void entryStates()
    {
        QFETCH(QString, change);
        QFETCH(bool, on);
        QTemporaryDir root;
        XdgAutostart autostart(root.path());
        autostart.setup(QStringLiteral("Quorvel"), "/opt/quorvel/quorvel", {QStringLiteral("--minimized")});
        autostart.enable();
        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write(change.toUtf8());
        file.close();
        QCOMPARE(autostart.isEnabled(), on);
        // Another program's entry under our name is not ours.
        XdgAutostart other(root.path());
        other.setup(QStringLiteral("Quorvel"), "/opt/other/quorvel", {QStringLiteral("--minimized")});
        QVERIFY(!other.isEnabled());
        // disable() deletes the entry file rather than rewriting it with a switch turned off.
        autostart.disable();
        QVERIFY(!QFileInfo::exists(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
    }

    // The expected list is empty where parseExec must return no value. In the escapes row the
    // entry text is "/a\\\\b"\s--minimized. String-level unescaping turns the four backslashes
    // into two and \s into a blank. Exec-level quoting then turns the two into one, which gives
    // /a\b and --minimized.
    void execLinesReadBack_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("arguments"); // empty: malformed
        QTest::newRow("plain") << "/usr/bin/q --minimized" << QStringList{"/usr/bin/q", "--minimized"};
        QTest::newRow("quoted") << "\"/a b/q\" --minimized" << QStringList{"/a b/q", "--minimized"};
        QTest::newRow("field code") << "/usr/bin/q %u" << QStringList{};
        QTest::newRow("open quote") << "\"/usr/bin/q" << QStringList{};
        QTest::newRow("string escapes") << "\"/a\\\\\\\\b\"\\s--minimized" << QStringList{"/a\\b", "--minimized"};
    }

    void execLinesReadBack()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, arguments);
        // value_or maps a rejected line to the empty list, which the malformed rows expect.
        const auto parsed = desktop_entry::parseExec(exec);
        QCOMPARE(parsed.value_or(QStringList{}), arguments);
    }

    // ---- the service ----

    void storedChoiceIsAppliedAtStart_data()
    {
        // stored is the preference text, where empty means never written. entry is the state
        // before start: none, written by enable(), or written and then hidden.
        QTest::addColumn<QString>("stored"); // "", "true", "false"
        QTest::addColumn<QString>("entry");  // "", "ours", "hidden"
        QTest::addColumn<bool>("entryAfter");
        QTest::newRow("fresh install") << "" << "" << false;
        QTest::newRow("on, entry switched off: rewritten") << "true" << "hidden" << true;
        QTest::newRow("on, entry gone: written") << "true" << "" << true;
        QTest::newRow("off, entry present: removed") << "false" << "ours" << false;
        QTest::newRow("off, nothing") << "false" << "" << false;
    }

    void storedChoiceIsAppliedAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, entry);
        QFETCH(bool, entryAfter);
        QTemporaryDir root;
        auto autostart = std::make_shared<XdgAutostart>(root.path());
        autostart->setup(QStringLiteral("Quorvel"), "/opt/quorvel/quorvel", {QStringLiteral("--minimized")});
        if (!entry.isEmpty()) {
            autostart->enable();
            // Appending Hidden=true leaves the file in place but switched off, which is the case
            // the service must rewrite when the stored choice is on.
            if (entry == QLatin1String("hidden")) {
                QFile file(autostart->entryPath());
                QVERIFY(file.open(QIODevice::Append));
                file.write("Hidden=true\n");
            }
        }
        MemoryPreferenceStore store;
        if (!stored.isEmpty())
            store.writeString(QStringLiteral("startup_enabled"), stored);
        // The service gets the launcher, its executable path and the store before initialize() is
        // awaited to completion. resetForTest afterwards keeps the next row from seeing this
        // launcher.
        StartupService::setForTest(autostart, "/opt/quorvel/quorvel", &store);
        QCoro::waitFor(StartupService::initialize());
        QCOMPARE(autostart->isEnabled(), entryAfter);
        QCOMPARE(QFileInfo::exists(autostart->entryPath()), entryAfter);
        // Nothing is stored by a start.
        QCOMPARE(store.values.value(QStringLiteral("startup_enabled")), stored);
        StartupService::resetForTest();
    }

    // setEnabled and isEnabled report the state read back from the entry, not the value asked for,
    // and the store follows what was read.
    void switchShowsWhatWasReadBack()
    {
        QTemporaryDir root;
        MemoryPreferenceStore store;
        auto autostart = std::make_shared<XdgAutostart>(root.path());
        // setEnabled before initialize sets the launcher up first.
        StartupService::setForTest(autostart, "/opt/quorvel/quorvel", &store);
        StartupService service;
        // Called before initialize(), setEnabled(true) first sets the launcher up, which
        // launcherReady() then confirms.
        QVERIFY(QCoro::waitFor(service.setEnabled(true)));
        QVERIFY(StartupService::launcherReady());
        QVERIFY(QFileInfo::exists(autostart->entryPath()));
        QVERIFY(!QCoro::waitFor(service.setEnabled(false)));
        QVERIFY(!QFileInfo::exists(autostart->entryPath()));
        // The user hid the entry: the choice is corrected from the system.
        QVERIFY(QCoro::waitFor(service.setEnabled(true)));
        QFile file(autostart->entryPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("X-GNOME-Autostart-enabled=false\n");
        file.close();
        // isEnabled() reads the entry, which the appended key has switched off, and writes false
        // over the stored true.
        QVERIFY(!QCoro::waitFor(service.isEnabled()));
        QCOMPARE(store.readBool(QStringLiteral("startup_enabled")), false);
        StartupService::resetForTest();

        // A path that is not UTF-8 cannot be named in the entry: the switch reads back off.
        auto invalid = std::make_shared<XdgAutostart>(root.path() + QStringLiteral("/second"));
        // Byte 0xff makes the executable path invalid UTF-8. No entry is written, setEnabled
        // reports false, and false is stored.
        StartupService::setForTest(invalid, QByteArray("/opt/qu\xfforvel/quorvel"), &store);
        QVERIFY(!QCoro::waitFor(service.setEnabled(true)));
        QVERIFY(!QFileInfo::exists(invalid->entryPath()));
        QCOMPARE(store.readBool(QStringLiteral("startup_enabled")), false);
        StartupService::resetForTest();
    }
};

QTEST_MAIN(AutostartTest)
#include "autostart_test.moc"
