// This computer's identity, the device row encodings, the one-time-code
// format, and the file service's folder choices and reveal.
#include "fake_file_manager.h"
#include "test_support.h"

#include "platform/device_identity.h"
#include "providers/preference_store.h"
#include "services/device_service.h"
#include "services/file_service.h"
#include "services/otp_service.h"

#include <QDBusConnection>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace coretest;

namespace {

// The file dialog on screen, if any.
QFileDialog *shownFileDialog()
{
    // Scans the top-level widgets for a visible QFileDialog. The file service opens its dialogs
    // asynchronously, so callers poll this until one appears.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Stands in for the desktop's file manager on a private bus.
void writeFile(const QString &path, const QByteArray &content)
{
    // Any earlier content is replaced, which identifierIsStableAndNotTheMachineId relies on when
    // it swaps the machine id. If the open fails, QVERIFY records the failure and returns from
    // this helper only.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class DeviceFilesTest : public QObject {
    Q_OBJECT
private slots:
    // The identifier derived from a machine id has the shape of a version-4 UUID. It repeats for
    // the same input, changes with it, and never contains the raw id.
    void identifierIsStableAndNotTheMachineId()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("machine-id"), "0123456789abcdef0123456789abcdef\n");
        // Only the first path holds a file here; the second names a missing one.
        DeviceIdentitySources sources{dir.filePath("machine-id"), dir.filePath("none"), dir.filePath("os-release")};
        const QString first = DeviceIdentity::deviceIdentifier(sources);
        QCOMPARE(DeviceIdentity::deviceIdentifier(sources), first);
        // Version digit 4 and variant digit 8, 9, a or b give UUID text built from the id, not the
        // id itself.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(first).hasMatch());
        // Dashes are removed so the raw hex cannot hide across the UUID's group boundaries.
        QVERIFY(!QString(first).remove(u'-').contains("0123456789abcdef"));

        writeFile(dir.filePath("machine-id"), "fedcba9876543210fedcba9876543210\n");
        // A changed input gives a changed result, so the identifier is derived from the file on
        // each call.
        QVERIFY(DeviceIdentity::deviceIdentifier(sources) != first);

        // The real machine: the same on every run of the process.
        if (QFile::exists("/etc/machine-id")) {
            const QString real = DeviceIdentity::deviceIdentifier();
            QCOMPARE(DeviceIdentity::deviceIdentifier(), real);
            QFile raw("/etc/machine-id");
            QVERIFY(raw.open(QIODevice::ReadOnly));
            // Applies the same check to the real machine's id, with its trailing newline trimmed.
            QVERIFY(!QString(real).remove(u'-').contains(QString::fromLatin1(raw.readAll().trimmed())));
        }

        // When neither id file exists there is nothing to derive from, and deviceIdentifier throws
        // std::runtime_error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, DeviceIdentity::deviceIdentifier(DeviceIdentitySources{dir.filePath("none"), dir.filePath("none2"), {}}));
    }

    void informationMap()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("machine-id"), "0123456789abcdef0123456789abcdef\n");
        writeFile(dir.filePath("os-release"), "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12.4\"\nVERSION=\"12 (bookworm)\"\n# comment\n");
        // The fourth source is the firmware folder; it does not exist here.
        const auto info = DeviceIdentity::deviceInformation({dir.filePath("machine-id"), {}, dir.filePath("os-release"), dir.filePath("no-dmi")});
        // Without firmware information model and brand stay out, so readers
        // say "Unknown" rather than a made-up value.
        QCOMPARE(info.keys(), (QStringList{"build_number", "device_id", "device_name", "display_version", "form_factor",
                                           "major_version", "minor_version", "product_name", "system_name", "system_version"}));
        // system_name comes from NAME and system_version from VERSION_ID. Quotes are stripped and
        // the comment line is skipped.
        QCOMPARE(info["system_name"], QStringLiteral("Debian GNU/Linux"));
        QCOMPARE(info["system_version"], QStringLiteral("12.4"));
        QCOMPARE(info["form_factor"], QStringLiteral("desktop"));
        // PRETTY_NAME becomes product_name and VERSION becomes display_version. VERSION_ID "12.4"
        // splits at the dot into major 12 and minor 4.
        QCOMPARE(info["product_name"], QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(info["display_version"], QStringLiteral("12 (bookworm)"));
        QCOMPARE(info["major_version"], QStringLiteral("12"));
        QCOMPARE(info["minor_version"], QStringLiteral("4"));
        // device_id uses the same derivation as deviceIdentifier, applied to the trimmed machine
        // id.
        QCOMPARE(info["device_id"], DeviceIdentity::identifierFromMachineId("0123456789abcdef0123456789abcdef"));
    }

    // The firmware files are written as text with or without a trailing newline. Rows with 10 and
    // 31 expect laptop, the row with 3 expects desktop, and a missing chassis file falls back to
    // desktop.
    void firmwareDescription_data()
    {
        QTest::addColumn<QByteArray>("productName");
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<QByteArray>("chassis");
        QTest::addColumn<QString>("formFactor");
        QTest::newRow("notebook") << QByteArray("ThinkPad X1 Carbon Gen 9\n") << QByteArray("LENOVO\n") << QByteArray("10\n") << "laptop";
        QTest::newRow("convertible") << QByteArray("Spectre x360") << QByteArray("HP") << QByteArray("31") << "laptop";
        QTest::newRow("tower") << QByteArray("OptiPlex 7090\n") << QByteArray("Dell Inc.\n") << QByteArray("3\n") << "desktop";
        QTest::newRow("unreadable chassis") << QByteArray("Standard PC (Q35 + ICH9, 2009)") << QByteArray("QEMU") << QByteArray() << "desktop";
    }
    void firmwareDescription()
    {
        QFETCH(QByteArray, productName);
        QFETCH(QByteArray, vendor);
        QFETCH(QByteArray, chassis);
        QFETCH(QString, formFactor);
        QTemporaryDir dir;
        writeFile(dir.filePath("machine-id"), "0123456789abcdef0123456789abcdef\n");
        QVERIFY(QDir(dir.path()).mkdir("dmi"));
        writeFile(dir.filePath("dmi/product_name"), productName);
        writeFile(dir.filePath("dmi/sys_vendor"), vendor);
        // An empty chassis column leaves the file out, which tests the unreadable case.
        if (!chassis.isEmpty())
            writeFile(dir.filePath("dmi/chassis_type"), chassis);
        const auto info = DeviceIdentity::deviceInformation({dir.filePath("machine-id"), {}, dir.filePath("none"), dir.filePath("dmi")});
        // Model and brand are the firmware strings with their trailing newlines trimmed.
        QCOMPARE(info["model"], QString::fromUtf8(productName).trimmed());
        QCOMPARE(info["brand"], QString::fromUtf8(vendor).trimmed());
        QCOMPARE(info["form_factor"], formFactor);
        // os-release unreadable: still a named system.
        QCOMPARE(info["system_name"], QStringLiteral("Linux"));
        // With no os-release there is no version key at all, rather than an empty one.
        QVERIFY(!info.contains("system_version"));
    }

    // The fingerprint is stored: an hour later on the manual clock it is unchanged, and only
    // refreshDeviceId produces a new one.
    void fingerprintStaysUntilTheIdentifierIsRefreshed()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("machine-id"), "0123456789abcdef0123456789abcdef\n");
        ManualClock clock;
        DeviceService &devices = DeviceService::instance();
        // Points the singleton at the temporary machine id; resetForTest at the end undoes this
        // for later tests.
        devices.setIdentitySourcesForTest({dir.filePath("machine-id"), {}, {}});
        // start returns an outcome whose done and value the test polls with QTRY_VERIFY while the
        // event loop runs the task.
        auto first = start(devices.getDeviceFingerprint());
        QTRY_VERIFY(first->done);
        QVERIFY(first->value->startsWith("linux_"));
        clock.advanceSeconds(3600);
        auto later = start(devices.getDeviceFingerprint());
        QTRY_VERIFY(later->done);
        QCOMPARE(*later->value, *first->value);
        auto refreshed = start(devices.refreshDeviceId());
        QTRY_VERIFY(refreshed->done);
        auto after = start(devices.getDeviceFingerprint());
        QTRY_VERIFY(after->done);
        // After the refresh the fingerprint differs from the first one, even though the machine id
        // is the same.
        QVERIFY(*after->value != *first->value);
        devices.resetForTest();
    }

    // Colours are written as eight hex digits, alpha first. For (33,150,243) with alpha 255 that
    // is ff then 21 96 f3, giving ff2196f3. Leading zeros are kept, so a transparent green is
    // 0000ff00.
    void colorEncoding_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque blue") << QColor(33, 150, 243, 255) << "ff2196f3";
        QTest::newRow("transparent green keeps zeros") << QColor(0, 255, 0, 0) << "0000ff00";
        QTest::newRow("opaque black") << QColor(0, 0, 0, 255) << "ff000000";
    }
    void colorEncoding()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(DeviceService::encodeColor(color), text);
        QCOMPARE(DeviceService::decodeColor(text)->rgba(), color.rgba());
        // Text not in that hex form, including the empty string, decodes to no value.
        QVERIFY(!DeviceService::decodeColor("blue"));
        QVERIFY(!DeviceService::decodeColor(""));
        // An icon name the writer does not know, such as rocket, is written as phone_iphone; a
        // known one such as tv passes through unchanged.
        QCOMPARE(DeviceService::iconNameForWriting("rocket"), QStringLiteral("phone_iphone"));
        QCOMPARE(DeviceService::iconNameForWriting("tv"), QStringLiteral("tv"));
    }

    // A valid code is exactly six ASCII digits, and a leading zero counts. Blanks and line breaks
    // are not trimmed, and Arabic-Indic digits are rejected.
    void otpFormat_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leading zero") << "012345" << true;
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("seven digits") << "1234567" << false;
        QTest::newRow("five digits and a letter") << "12345a" << false;
        QTest::newRow("leading blank") << " 12345" << false;
        QTest::newRow("trailing line break") << "123456\n" << false;
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٢٣٤٥٦") << false;
    }
    void otpFormat()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(OTPService::isValidOTPFormat(code), valid);
    }

    // An empty expected value means no folder at all, which is the answer when the user is asked
    // to choose. Otherwise USERPROFILE wins over HOME and the folder is Downloads/quorvel under
    // it. With neither set, the platform's downloads folder plus quorvel is used. A stored "false"
    // behaves like no preference.
    void saveDirectory_data()
    {
        QTest::addColumn<QByteArray>("userProfile");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QString>("expected"); // "<downloads>" = the platform's; "" = none
        QTest::newRow("profile folder") << QByteArray("/profiles/ann") << QByteArray("/home/ann") << "" << "/profiles/ann/Downloads/quorvel";
        QTest::newRow("home only") << QByteArray() << QByteArray("/home/ann") << "" << "/home/ann/Downloads/quorvel";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "" << "<downloads>";
        QTest::newRow("asked to choose") << QByteArray("/profiles/ann") << QByteArray("/home/ann") << "true" << "";
        QTest::newRow("choice switched off") << QByteArray("/profiles/ann") << QByteArray() << "false" << "/profiles/ann/Downloads/quorvel";
    }
    void saveDirectory()
    {
        QFETCH(QByteArray, userProfile);
        QFETCH(QByteArray, home);
        QFETCH(QString, ask);
        QFETCH(QString, expected);
        // HOME is saved so it can be put back before the assertions run; a failing check then
        // cannot leave the changed environment to later tests.
        const QByteArray oldHome = qgetenv("HOME");
        auto store = std::make_shared<MemoryPreferenceStore>();
        if (!ask.isEmpty())
            store->values.insert("ask_where_to_save_files", ask);
        // The preference store is process-wide; setApp(nullptr) afterwards removes this one.
        PreferenceStore::setApp(store);
        // A null QByteArray in a row means the variable is unset, not set to an empty value.
        userProfile.isNull() ? qunsetenv("USERPROFILE") : qputenv("USERPROFILE", userProfile);
        home.isNull() ? qunsetenv("HOME") : qputenv("HOME", home);
        // Read after HOME changes, so the "<downloads>" row compares with what the platform gives
        // in this environment.
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);

        auto result = start(FileService::instance().getSaveDirectory());
        QTRY_VERIFY(result->done);
        qputenv("HOME", oldHome);
        qunsetenv("USERPROFILE");
        PreferenceStore::setApp(nullptr);

        if (expected.isEmpty())
            QVERIFY(!result->value->has_value());
        else if (expected == "<downloads>")
            QCOMPARE(result->value->value_or("<none>"), downloads.isEmpty() ? QString("<none>") : QDir(downloads).filePath("quorvel"));
        else
            QCOMPARE(result->value->value_or("<none>"), expected);
    }

    // The file dialogs open where the user keeps files, never in the
    // process's working folder (the program's own data, as the host starts
    // it): a save dialog in the folder named, else the downloads folder,
    // else home, with the suggested name filled in; a picker in home.
    void dialogsStartOutsideTheWorkingFolder_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("named");      // the caller's starting folder, under home
        QTest::addColumn<QStringList>("folders"); // made under home first
        QTest::addColumn<QString>("expected");    // under home; "" = home itself
        const QStringList downloads{"Downloads/quorvel"};
        QTest::newRow("ask where to save: downloads folder") << true << "" << downloads << "Downloads/quorvel";
        QTest::newRow("ask where to save: no downloads folder yet") << true << "" << QStringList{} << "";
        QTest::newRow("folder named by the caller") << true << "Elsewhere" << QStringList{"Elsewhere", "Downloads/quorvel"}
                                                    << "Elsewhere";
        QTest::newRow("named folder missing") << true << "Downloads/quorvel" << QStringList{} << "";
        QTest::newRow("file picker") << false << "" << downloads << "";
    }
    // HOME points at a temporary home and the working folder at a sibling "work", so a dialog that
    // opened in the working folder would show a different path.
    void dialogsStartOutsideTheWorkingFolder()
    {
        QFETCH(bool, save);
        QFETCH(QString, named);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QDir home(root.filePath("home"));
        QVERIFY(home.mkpath("."));
        for (const QString &folder : folders)
            QVERIFY(home.mkpath(folder));
        QVERIFY(QDir().mkpath(root.filePath("work")));
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldWorking = QDir::currentPath();
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("USERPROFILE");
        QVERIFY(QDir::setCurrent(root.filePath("work")));
        // The guard runs on every exit, including a failed check. It closes leftover dialogs and
        // restores the working folder and HOME.
        auto restore = qScopeGuard([&] {
            // A row that failed leaves its dialog open; the next finds its own.
            while (QFileDialog *left = shownFileDialog())
                left->reject();
            QDir::setCurrent(oldWorking);
            qputenv("HOME", oldHome);
        });

        std::shared_ptr<Outcome<std::optional<QString>>> saved;
        std::shared_ptr<Outcome<QStringList>> picked;
        // An empty name is passed as a null QString, so the service falls back to the downloads
        // folder or home.
        if (save)
            saved = start(FileService::instance().showSaveFileDialog("report.pdf", named.isEmpty() ? QString() : home.filePath(named)));
        else
            picked = start(FileService::instance().showOpenFilesDialog());
        QFileDialog *dialog = nullptr;
        // The dialog opens asynchronously; the assignment inside the poll keeps the dialog that
        // was found.
        QTRY_VERIFY((dialog = shownFileDialog()) != nullptr);

        // Paths compare as absolute paths, so the expected start is built from the same temporary
        // home.
        const QString start = expected.isEmpty() ? home.path() : home.filePath(expected);
        QCOMPARE(dialog->directory().absolutePath(), start);
        // The save dialog preselects the suggested file name inside the start folder.
        if (save)
            QCOMPARE(dialog->selectedFiles(), QStringList{QDir(start).filePath("report.pdf")});
        // Cancelling answers the save with no value and the picker with an empty list.
        dialog->reject();
        if (save) {
            QTRY_VERIFY(saved->done);
            QVERIFY(!saved->value->has_value());
        } else {
            QTRY_VERIFY(picked->done);
            QVERIFY(picked->value->isEmpty());
        }
    }

    // Uses a private dbus-daemon with the fake file manager. Revealing a file sends one ShowItems
    // call with one encoded URI. Once the service name is gone, the call still succeeds without
    // reaching the fake.
    void revealAsksTheFileManagerOnThePrivateBus()
    {
        {
            // The inner scope destroys the bus fixture, which clears the service's bus override
            // before the test ends.
            coretest::FakeFileManagerBus bus;
            // Without a dbus-daemon on the machine, ready() is false and the test fails here.
            QVERIFY(bus.ready());
            FakeFileManager &manager = bus.manager;
            auto reveal = start(FileService::instance().revealInFileManager("/tmp/a dir/report #1 ü.txt"));
            QTRY_VERIFY(reveal->done);
            QVERIFY(!reveal->error);
            QCOMPARE(manager.shown.size(), 1);
            // One URI: blanks, '#' and non-ASCII percent-encoded, so the
            // name cannot be cut short or split.
            QCOMPARE(manager.shown.first(), QStringList{"file:///tmp/a%20dir/report%20%231%20%C3%BC.txt"});

            // Without the file manager the folder is opened instead, and
            // nothing fails.
            bus.stopService();
            auto fallback = start(FileService::instance().revealInFileManager("/tmp/a dir/x.txt"));
            QTRY_VERIFY(fallback->done);
            QVERIFY(!fallback->error);
            // The count stays at one, because the fallback does not go through the fake.
            QCOMPARE(manager.shown.size(), 1);
        }
    }
};

// QTEST_MAIN creates a QApplication, which the file dialog tests need.
QTEST_MAIN(DeviceFilesTest)
#include "device_files_test.moc"
