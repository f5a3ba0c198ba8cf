// Where a received file goes: which key belongs to a pressed name (and
// whether that key names the file at all), the cleaned final component of
// a hostile name, names too long for the file system, and the free name
// claimed in a folder that already holds files.
#include "services/received_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using KeyMatch = ReceivedFiles::KeyMatch;

// Registers KeyMatch so it can serve as a column type in QTest data tables.
Q_DECLARE_METATYPE(ReceivedFiles::KeyMatch)

namespace {

// Writes "mine" by default, so later checks can prove that a present file's content was not
// overwritten. A failing QVERIFY here returns only from this helper.
void touch(const QString &path, const QByteArray &bytes = "mine")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds a full key under a fixed upload prefix, so the rows vary only the part after it.
QString k(const QString &name) { return "quorvel/uploads/u/1/" + name; }

} // namespace

class ReceivedFilesTest : public QObject {
    Q_OBJECT
private slots:
    // keys is comma-joined, names is bar-joined, and expected is empty when no key may be
    // returned. matchingKey pairs a key by position and then accepts it only when the key names
    // the requested file in its cleaned form. So a comma or bar inside a name, or a dropped blank
    // name, shifts the pairing onto a key that does not match, and the result is empty instead of
    // another file's key.
    void keyOfAName_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<KeyMatch>("match");
        QTest::addColumn<QString>("expected"); // "" = none
        const auto one = KeyMatch::NameOrContainment;
        const auto all = KeyMatch::NameOrOnlyKey;
        const QString ab = k("a.txt") + "," + k("b.txt");
        QTest::newRow("second name, second key") << ab << "a.txt | b.txt" << "b.txt" << one << k("b.txt");
        QTest::newRow("a name beyond the keys") << ab << "a.txt | b.txt | c.txt" << "c.txt" << one << "";
        // Containment pairs b.txt with the second key, but that key names big_b.txt, so the name
        // check refuses it.
        QTest::newRow("contained in another file's name") << k("a.txt") + "," + k("big_b.txt") << "a.txt | big b.txt" << "b.txt" << one << "";
        QTest::newRow("one key answers any name (one file)") << k("a.txt") << "a.txt | b.txt" << "b.txt" << one << "";
        QTest::newRow("one key, its own name") << k("a.txt") << "a.txt" << "a.txt" << one << k("a.txt");
        QTest::newRow("one key, its own name (all)") << k("a.txt") << "b.txt | a.txt" << "a.txt" << all << k("a.txt");
        QTest::newRow("no containment for all") << ab << "a.txt | big b.txt" << "b.txt" << all << "";
        // The blank first name is dropped, leaving b.txt paired with the first key, which names
        // "file".
        QTest::newRow("blank names dropped shift the pairs") << k("file") + "," + k("b.txt") << " | b.txt" << "b.txt" << one << "";
        QTest::newRow("a comma inside a name shifts the pairs")
            << k("Invoice_March.pdf") + "," + k("b.pdf") << "Invoice, March.pdf | b.pdf" << "March.pdf" << one << "";
        QTest::newRow("a bar inside a name shifts the pairs") << k("a_b.txt") + "," + k("c.txt") << "a|b.txt | c.txt" << "b.txt"
                                                             << all << "";
        QTest::newRow("the sender's key cleaning") << k("R_sum_final.PDF") + "," + k("x.txt") << "Résumé final.PDF | x.txt"
                                                   << "Résumé final.PDF" << one << k("R_sum_final.PDF");
        QTest::newRow("an empty key") << "," + k("b.txt") << "a.txt | b.txt" << "a.txt" << one << "";
    }
    void keyOfAName()
    {
        QFETCH(QString, keys);
        QFETCH(QString, names);
        QFETCH(QString, requested);
        QFETCH(KeyMatch, match);
        QFETCH(QString, expected);
        QCOMPARE(ReceivedFiles::matchingKey(keys, names, requested, match).value_or(QString()), expected);
    }

    // Pairing by position alone, before the key's name is checked.
    void pairingRules()
    {
        const QString ab = "k1,k2";
        // A lone key is returned for any request in both modes. With more keys, NameOrContainment
        // also pairs a name that contains the request ("report" in report.pdf) or is contained in
        // it ("b" in "xb"). NameOrOnlyKey needs an exact name and otherwise returns nothing.
        QCOMPARE(ReceivedFiles::keyFor("only", "a.txt | b.txt", "zzz", KeyMatch::NameOrContainment).value(), QString("only"));
        QCOMPARE(ReceivedFiles::keyFor(ab, "a.txt | report.pdf", "report", KeyMatch::NameOrContainment).value(), QString("k2"));
        QCOMPARE(ReceivedFiles::keyFor(ab, "a.txt | b", "xb", KeyMatch::NameOrContainment).value(), QString("k2"));
        QCOMPARE(ReceivedFiles::keyFor("only", "a.txt | b.txt", "zzz", KeyMatch::NameOrOnlyKey).value(), QString("only"));
        QVERIFY(!ReceivedFiles::keyFor(ab, "a.txt | b.txt", "report", KeyMatch::NameOrOnlyKey));
    }

    // Only the last component after a forward or back slash is kept. Control characters, line
    // breaks and DEL included, are removed and surrounding blanks trimmed. An empty result, "." or
    // ".." becomes "file", while a leading-dot name such as .env stays.
    void savedName_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("saved");
        QTest::newRow("up and out") << "../../x" << "x";
        QTest::newRow("absolute") << "/etc/x" << "x";
        QTest::newRow("backslash") << "a\\b" << "b";
        QTest::newRow("dot") << "." << "file";
        QTest::newRow("dot dot") << ".." << "file";
        QTest::newRow("ends in a slash") << "dir/" << "file";
        QTest::newRow("empty") << "" << "file";
        QTest::newRow("control characters") << QString("a\x01\x1f\x7f.txt") << "a.txt";
        QTest::newRow("a line break hides a path") << QString("x\n/../y.txt") << "y.txt";
        QTest::newRow("blanks around") << "  notes.md " << "notes.md";
        QTest::newRow("dot file kept") << ".env" << ".env";
    }
    void savedName()
    {
        QFETCH(QString, requested);
        QTEST(ReceivedFiles::savedName(requested), "saved");
    }

    // A name whose last component has no extension becomes image_ plus the number plus .jpg; a dot
    // in an earlier folder does not count. An existing extension keeps the name unchanged, case
    // included.
    void imagesWithoutAnExtensionGetOne()
    {
        QCOMPARE(ReceivedFiles::savedImageName("clipboard", 1234), QString("image_1234.jpg"));
        QCOMPARE(ReceivedFiles::savedImageName("a.b/clip", 1234), QString("image_1234.jpg"));
        QCOMPARE(ReceivedFiles::savedImageName("shots/IMG.PNG", 1234), QString("IMG.PNG"));
    }

    // Each row gives a name, a copy number (0 for none) and the text the fitted name must end
    // with. The stem is cut so the extension and any " (n)" survive. A 300-character extension is
    // instead cut like part of the name, leaving "xxx" at the end.
    void longNamesKeepTheirExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("ending");
        // 296 + 4 = 300 UTF-8 bytes.
        const QString ascii300 = QString(296, 'n') + ".txt";
        // 150 × 2 + 4 = 304 bytes.
        const QString wide = QString(150, QChar(0x00e9)) + ".pdf";             // 2 bytes each
        QString emoji;
        // 80 × 4 = 320 bytes before ".png" is added.
        for (int i = 0; i < 80; ++i)
            emoji += QString::fromUtf8("\xF0\x9F\x98\x80");                    // a surrogate pair, 4 bytes
        QTest::newRow("300 bytes") << ascii300 << 0 << ".txt";
        // The ending "n (12).txt" shows the suffix is placed after the cut stem, not over it.
        QTest::newRow("300 bytes, numbered") << ascii300 << 12 << "n (12).txt";
        QTest::newRow("two-byte letters") << wide << 0 << ".pdf";
        QTest::newRow("pairs never split") << emoji + ".png" << 3 << " (3).png";
        QTest::newRow("a huge extension is cut as a name") << "a." + QString(300, 'x') << 0 << "xxx";
    }
    void longNamesKeepTheirExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, ending);
        const QString fitted = ReceivedFiles::numberedName(name, n);
        QVERIFY2(fitted.toUtf8().size() <= ReceivedFiles::kMaxNameBytes, qPrintable(QString::number(fitted.toUtf8().size())));
        // The result must land within 4 bytes of the limit, the size of the longest UTF-8
        // character, so the cut keeps every whole character that fits.
        QVERIFY2(fitted.toUtf8().size() > ReceivedFiles::kMaxNameBytes - 4, "cut far more than needed");
        QVERIFY2(fitted.endsWith(ending), qPrintable(fitted.right(20)));
        // The last unit must not be a lone high surrogate, and a UTF-8 round trip must return the
        // same text; both fail if a pair or a multibyte character was split.
        QVERIFY(!fitted.back().isHighSurrogate() && QString::fromUtf8(fitted.toUtf8()) == fitted);

        // And the file system takes it.
        QTemporaryDir dir;
        touch(dir.filePath(fitted));
        QVERIFY(QFile::exists(dir.filePath(fitted)));
    }

    // A free name is returned as is. Otherwise " (n)" goes before the last dot with the lowest
    // free n: two taken names give (2). A leading-dot name or one with no dot gets the suffix at
    // its end, and a folder of that name counts as taken.
    void freePath_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("claimed");
        QTest::newRow("free") << QStringList{} << "report.pdf" << "report.pdf";
        QTest::newRow("two taken") << QStringList{"report.pdf", "report (1).pdf"} << "report.pdf" << "report (2).pdf";
        QTest::newRow("last dot only") << QStringList{"archive.tar.gz"} << "archive.tar.gz" << "archive.tar (1).gz";
        QTest::newRow("no extension") << QStringList{"README"} << "README" << "README (1)";
        QTest::newRow("dot file") << QStringList{".env"} << ".env" << ".env (1)";
        QTest::newRow("a folder of that name") << QStringList{"data/"} << "data" << "data (1)";
    }
    void freePath()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QTemporaryDir dir;
        for (const QString &p : present) {
            if (p.endsWith('/'))
                QVERIFY(QDir(dir.path()).mkdir(p.chopped(1)));
            else
                touch(dir.filePath(p));
        }
        const QString path = ReceivedFiles::claimFreePath(dir.path(), name);
        QTEST(QFileInfo(path).fileName(), "claimed");
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
        // The claim holds the name: a second download of the same name moves on.
        const QString second = ReceivedFiles::claimFreePath(dir.path(), name);
        // The second call runs before anything is written to the first path, so the first claim
        // must already hold its name on disk.
        QVERIFY(second != path && QFileInfo(second).absolutePath() == QFileInfo(path).absolutePath());
        // Every file present beforehand must still read "mine", so claiming never writes over an
        // existing file.
        for (const QString &p : present) {
            if (p.endsWith('/'))
                continue;
            QFile kept(dir.filePath(p));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("mine"));
        }
    }

    // A user's .test_write with other content must survive the probe unchanged, and no other
    // entry, hidden ones included, may remain afterward. A missing folder is reported as not
    // writable.
    void theWriteProbeTouchesNoFileOfTheUser()
    {
        QTemporaryDir dir;
        touch(dir.filePath(".test_write"), "keep me");
        QVERIFY(ReceivedFiles::folderWritable(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".test_write"});
        QFile kept(dir.filePath(".test_write"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        QVERIFY(!ReceivedFiles::folderWritable(dir.filePath("missing")));
    }

    void failureTextsLoseEveryExceptionPrefix()
    {
        QCOMPARE(ReceivedFiles::withoutExceptionPrefix("Exception: Transfer not found"), QString("Transfer not found"));
        // Every "Exception: " is removed wherever it stands, so "FormatException: " leaves
        // "Format" joined to the next word.
        QCOMPARE(ReceivedFiles::withoutExceptionPrefix("FormatException: bad Exception: x"), QString("Formatbad x"));
    }
};

// QTEST_GUILESS_MAIN creates a core application only; these tests touch files but no clipboard or
// window.
QTEST_GUILESS_MAIN(ReceivedFilesTest)
#include "received_files_test.moc"
