// The support feature's rules without a backend: records, vocabularies,
// attachment names and keys, the list's filter, sort and times, and the
// conversation's text, time, role and initials rules.
#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "services/support_attachments.h"
#include "services/support_ticket_service.h"
#include "ui/screens/support_ticket_detail_screen.h"
#include "ui/screens/support_tickets_list_screen.h"
#include "utils/clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <ctime>

using namespace quorvel;

// Calls only static rules and record mappers, so no fixture or sign-in is needed.
class SupportRulesTest : public QObject {
    Q_OBJECT
private slots:
    // English is set once so the names and "ago" texts compare as written.
    void initTestCase()
    {
        static MemoryPreferenceStore store;
        Localization::instance().initialize(&store, QStringLiteral("en_US"));
    }

    void ticketRecordMapping()
    {
        const QJsonObject row{{"ticket_id", "t-1"}, {"id", "row-id"}, {"user_id", "u"}, {"subject", "S"},
                              {"status", "open"}, {"created_at", "2026-01-01T00:00:00Z"}};
        const QVariantMap record = TicketRecord::fromRow(row);
        // When a row has both, ticket_id wins over the row's own "id".
        QCOMPARE(record.value("id").toString(), QStringLiteral("t-1")); // not the row's own "id"
        QVERIFY(!record.contains("user_id"));
        QCOMPARE(record.value("attached_files").toList(), QVariantList{});
        // Keys missing from the row are still present, as null or empty values.
        QVERIFY(record.contains("resolved_at") && record.value("resolved_at").isNull());
        QStringList keys = TicketRecord::keys();
        keys.sort();
        // QVariantMap keys come out sorted, so the declared keys are sorted before comparing; the
        // record has exactly those keys.
        QCOMPARE(QStringList(record.keys()), keys);
        // A row that is not an object throws instead of giving an empty record.
        QVERIFY_THROWS_EXCEPTION(std::exception, TicketRecord::fromRow(QJsonValue(3)));

        const QVariantMap reply = TicketReplyRecord::fromRow(QJsonObject{{"id", "r"}, {"message", "m"}});
        // is_admin defaults to false and attached_files to an empty list, and no keys beyond the
        // declared ones appear.
        QCOMPARE(reply.value("is_admin"), QVariant(false));
        QCOMPARE(reply.value("attached_files").toList(), QVariantList{});
        QCOMPARE(reply.size(), TicketReplyRecord::keys().size());
    }

    void categories_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("color");
        QTest::newRow("current") << "billing" << "Billing" << "credit_card" << "#4caf50";
        QTest::newRow("legacy feature") << "feature" << "Feature Request / Addition" << "lightbulb" << "#9c27b0";
        // An unknown word is turned into a name with its underscores as spaces and each word
        // capitalised, and it gets the fallback icon and colour.
        QTest::newRow("unknown word") << "network_issue" << "Network Issue" << "category" << "#9e9e9e";
        // An empty word gives an empty name with the fallback icon and colour.
        QTest::newRow("empty") << "" << "" << "category" << "#9e9e9e";
        // Names compare exactly, icons and colours on the lower-cased word.
        QTest::newRow("capitalised") << "Support" << "Support" << "support_agent" << "#2196f3";
        QTest::newRow("capital billing") << "BILLING" << "BILLING" << "credit_card" << "#4caf50";
        // Each underscore becomes its own space, so "a__b" gives two spaces.
        QTest::newRow("doubled underscore") << "a__b" << "A  B" << "category" << "#9e9e9e";
    }
    void categories()
    {
        QFETCH(QString, word);
        QFETCH(QString, name);
        QCOMPARE(SupportTicketService::getCategoryDisplayName(word), name);
        QFETCH(QString, icon);
        QFETCH(QString, color);
        QCOMPARE(SupportTicketService::getCategoryIcon(word), icon);
        // QColor::name() gives lower-case #rrggbb, which is the form the rows use.
        QCOMPARE(SupportTicketService::getCategoryColor(word).name(), color);
    }

    void statusWords()
    {
        // The list compares exactly; the conversation page on the lower-cased word.
        QCOMPARE(TicketVocabulary::statusName("Open"), QStringLiteral("Open"));
        // "Open" misses the exact match and falls back to grey, while "open" gets blue.
        QCOMPARE(TicketVocabulary::statusColor("Open").name(), QStringLiteral("#9e9e9e"));
        QCOMPARE(TicketVocabulary::statusColor("open").name(), QStringLiteral("#2196f3"));
        // The lower-casing variants accept mixed case.
        QCOMPARE(TicketVocabulary::statusNameLower("In_Progress"), QStringLiteral("In Progress"));
        QCOMPARE(TicketVocabulary::statusColorLower("waiting").name(), QStringLiteral("#2196f3"));
        // An unknown status is returned as it was given.
        QCOMPARE(TicketVocabulary::statusNameLower("waiting"), QStringLiteral("waiting"));
        QCOMPARE(TicketVocabulary::priorityName("URGENT"), QStringLiteral("Urgent"));
        // An unknown priority falls back to #ff9800.
        QCOMPARE(TicketVocabulary::priorityColor("whenever").name(), QStringLiteral("#ff9800"));
    }

    void cleanedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        // A run of white space becomes one "_", and each other character outside letters, digits,
        // ".", "-" and "_" becomes one "_". So " (" gives "__" and ")" gives "_".
        QTest::newRow("brackets and blank") << "my report (final).pdf" << "my_report__final_.pdf";
        QTest::newRow("hash") << "Q3 results #1.xlsx" << "Q3_results__1.xlsx";
        // Each accented letter becomes "_".
        QTest::newRow("precomposed accents") << QString::fromUtf8("r\u00e9sum\u00e9.pdf") << "r_sum_.pdf";
        // Counted in UTF-16 units: a character outside the basic plane gives two.
        QTest::newRow("emoji") << QString::fromUtf8("\U0001F600.txt") << "__.txt";
        // A run of no-break spaces is white space, so one "_".
        QTest::newRow("no-break spaces") << QString::fromUtf8("a\u00a0\u00a0b.txt") << "a_b.txt";
        // A mixed run of spaces and a tab still counts as one run.
        QTest::newRow("tabs and spaces") << "a \t b.txt" << "a_b.txt";
        QTest::newRow("kept characters") << "A-z_0.9" << "A-z_0.9";
    }
    void cleanedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(SupportAttachments::cleanFileName(name), cleaned);
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        const QString base = "http://127.0.0.1:54321/storage/v1/object/public/support-attachments/u/";
        // A leading numeric stamp and its "_" are dropped.
        QTest::newRow("stamp dropped") << base + "1712345678901_a_b.txt" << "a_b.txt";
        QTest::newRow("reply key prefix and stamp dropped") << base + "chat_1712345678901_my_report.pdf" << "my_report.pdf";
        // A short number after a word is not treated as a stamp, so the whole name stays.
        QTest::newRow("word before a short number kept") << base + "chat_2024_report.pdf" << "chat_2024_report.pdf";
        QTest::newRow("name of two words kept") << base + "holiday_photo.jpg" << "holiday_photo.jpg";
        QTest::newRow("short first piece") << base + "short_name.pdf" << "short_name.pdf";
        QTest::newRow("two short pieces") << "http://h/a_b" << "a_b";
        // The name is percent-decoded after the stamp is dropped.
        QTest::newRow("decoded") << base + "1712345678901_my%20file.txt" << "my file.txt";
        // An address with no path, or one that cannot be parsed, gives "Unknown file".
        QTest::newRow("no path") << "http://h" << "Unknown file";
        QTest::newRow("unparsable") << "http://[::1" << "Unknown file";
    }
    void displayNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(SupportAttachments::displayName(address), name);
    }

    void fileTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("image");
        // Images get the label FILE; the extension is compared case-insensitively.
        QTest::newRow("upper-case image") << "photo.PNG" << "FILE" << true;
        // Only the part after the last dot counts, and "gz" has no label of its own.
        QTest::newRow("last dot counts") << "archive.tar.gz" << "FILE" << false;
        QTest::newRow("upper-case text") << "notes.TXT" << "TXT" << false;
        QTest::newRow("pdf") << "report.pdf" << "PDF" << false;
        QTest::newRow("docx") << "a.docx" << "DOC" << false;
        QTest::newRow("rar") << "a.rar" << "ZIP" << false;
        QTest::newRow("svg is an image") << "logo.svg" << "FILE" << true;
        // Without a dot, the whole name is taken as the extension.
        QTest::newRow("no dot") << "pdf" << "PDF" << false;
    }
    void fileTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(bool, image);
        QCOMPARE(SupportAttachments::fileTypeLabel(name), label);
        QCOMPARE(SupportAttachments::isImageFile(name), image);
    }

    void chipNames()
    {
        // Up to 20 characters stay whole; longer names are cut to 20 with "..." added.
        QCOMPARE(SupportAttachments::chipName(QString(20, 'a')), QString(20, 'a'));
        QCOMPARE(SupportAttachments::chipName(QString(21, 'a')), QString(20, 'a') + "...");
        QCOMPARE(SupportAttachments::chipName("quarterly_report_final.pdf"), QStringLiteral("quarterly_report_fin..."));
    }

    void addressesThatMayBeFetchedOrOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loadable");
        QTest::addColumn<bool>("openable");
        const QString bucket = "http://127.0.0.1:54321/storage/v1/object/public/support-attachments/";
        // Loadable depends only on the address's form: http(s) with a host, as the rows show.
        // Openable also needs the given base host, the support-attachments bucket, and a path that
        // does not climb out with "..".
        QTest::newRow("own bucket") << bucket + "u/1_a.pdf" << true << true;
        QTest::newRow("other bucket") << "http://127.0.0.1:54321/storage/v1/object/public/bug-reports/u/a.png" << true << false;
        QTest::newRow("other host") << "https://example.com/storage/v1/object/public/support-attachments/u/a.pdf" << true << false;
        QTest::newRow("walks out") << bucket + "u/../../../sign/x" << true << false;
        QTest::newRow("file scheme") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
        QTest::newRow("relative") << "a.png" << false << false;
    }
    void addressesThatMayBeFetchedOrOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, loadable);
        QFETCH(bool, openable);
        QCOMPARE(SupportAttachments::isLoadable(address), loadable);
        // Openability is judged against the base URL passed in here.
        QCOMPARE(SupportAttachments::isOpenable(address, QUrl("http://127.0.0.1:54321")), openable);
    }

    void filterAndSort()
    {
        const QVariantList tickets{
            QVariantMap{{"id", "ten"}, {"status", "open"}, {"created_at", "2026-03-02T10:00:00Z"}},
            QVariantMap{{"id", "noon"}, {"status", "resolved"}, {"created_at", "2026-03-02T12:00:00Z"}},
            // 11:00 UTC written with an offset.
            QVariantMap{{"id", "eleven"}, {"status", "open"}, {"created_at", "2026-03-02T13:00:00+02:00"}},
            QVariantMap{{"id", "capital"}, {"status", "Open"}, {"created_at", "2026-03-01T00:00:00Z"}},
        };
        auto ids = [](const QVariantList &list) {
            QStringList out;
            for (const QVariant &t : list)
                out << t.toMap().value("id").toString();
            return out;
        };
        // "all" sorts newest first by instant, so "eleven", written with +02:00, falls between
        // noon and ten.
        QCOMPARE(ids(SupportListRules::visibleTickets(tickets, "all")), (QStringList{"noon", "eleven", "ten", "capital"}));
        // The status filter matches exactly, so "Open" is left out.
        QCOMPARE(ids(SupportListRules::visibleTickets(tickets, "open")), (QStringList{"eleven", "ten"}));
        QCOMPARE(ids(SupportListRules::visibleTickets(tickets, "closed")), QStringList{});
    }

    void timeAgo_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "Just now";
        // Time is rounded down to whole units: 61 s gives 1 min, 90 min gives 1 h, and 25 h gives
        // 1 d; a future time reads "Just now".
        QTest::newRow("61 s") << qint64(61) << "1 min ago";
        QTest::newRow("90 min") << qint64(90 * 60) << "1 h ago";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23 h ago";
        QTest::newRow("25 h") << qint64(25 * 3600) << "1 d ago";
        QTest::newRow("future") << qint64(-300) << "Just now";
    }
    void timeAgo()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // A fixed now keeps the texts independent of the machine clock.
        const QDateTime now = QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate);
        const QString created = now.addSecs(-secondsAgo).toUTC().toString(Qt::ISODate);
        QCOMPARE(SupportListRules::timeAgo(created, now), text);
    }

    void formatTime_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << "2025-03-05T10:00:01Z" << "2025-03-05T10:01:00Z" << "Just now";
        // The conversation uses the compact forms "1m" and "1h", unlike the list's "1 min".
        QTest::newRow("61 s") << "2025-03-05T09:59:59Z" << "2025-03-05T10:01:00Z" << "1m ago";
        QTest::newRow("90 min") << "2025-03-05T08:30:00Z" << "2025-03-05T10:00:00Z" << "1h ago";
        QTest::newRow("23 h 59 min") << "2025-03-04T10:01:00Z" << "2025-03-05T10:00:00Z" << "23h ago";
        // At exactly 24 hours the text switches to day/month/year. The microsecond fraction and
        // +00:00 still parse.
        QTest::newRow("exactly 24 h") << "2025-03-04T10:00:00.000000+00:00" << "2025-03-05T10:00:00Z" << "4/3/2025";
        QTest::newRow("future") << "2025-03-05T10:05:00Z" << "2025-03-05T10:00:00Z" << "Just now";
        // 01:30 on 3 March at UTC+2, but the UTC date is shown.
        QTest::newRow("UTC date") << "2025-03-02T23:30:00Z" << "2025-03-09T10:00:00Z" << "2/3/2025";
    }
    void formatTime()
    {
        QFETCH(QString, created);
        QFETCH(QString, now);
        QFETCH(QString, text);
        // The computer runs two hours ahead of UTC.
        const QByteArray oldTz = qgetenv("TZ");
        // In POSIX form "EET-2" means two hours ahead of UTC; tzset makes the C library read the
        // new TZ.
        qputenv("TZ", "EET-2");
        tzset();
        const QString shown = SupportChatRules::formatTime(created, QDateTime::fromString(now, Qt::ISODate).toLocalTime());
        // TZ is restored before the comparison, because a failing QCOMPARE returns at once and
        // would leave it changed.
        if (oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
        QCOMPARE(shown, text);
    }

    void messageText()
    {
        const QString message = "[Attachments: 2 file(s)]\n\nFirst line\n\n\nSecond line [FILE_URLS:http://h/a|http://h/b]";
        // The header is removed, runs of blank lines shrink to one line break, and the FILE_URLS
        // marker is cut before trimming.
        QCOMPARE(SupportChatRules::cleanMessageText(message), QStringLiteral("First line\nSecond line"));
        // The addresses in the marker are split at "|".
        QCOMPARE(SupportChatRules::parseFileUrlsFromMessage(message), (QStringList{"http://h/a", "http://h/b"}));
        // A message made only of the header and the marker leaves no text.
        QCOMPARE(SupportChatRules::cleanMessageText("[Attachments: 1 file(s)] [FILE_URLS:http://h/a]"), QString());
        // An empty marker, or no marker at all, gives no addresses.
        QCOMPARE(SupportChatRules::parseFileUrlsFromMessage("[FILE_URLS:]"), QStringList{});
        QCOMPARE(SupportChatRules::parseFileUrlsFromMessage("no marker"), QStringList{});
    }

    void roles_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<int>("role");
        using R = SupportChatRules::Role;
        // The admin flag decides first, even when user_id is the current user.
        QTest::newRow("admin flag") << QVariantMap{{"is_admin", true}, {"user_id", "me"}} << int(R::Support);
        // The string "true" counts as an admin flag.
        QTest::newRow("admin text") << QVariantMap{{"is_admin", "true"}, {"user_id", "x"}} << int(R::Support);
        QTest::newRow("own") << QVariantMap{{"is_admin", false}, {"user_id", "me"}} << int(R::Own);
        // The opening entry counts as the user's own message even without a user_id.
        QTest::newRow("opening entry") << QVariantMap{{"is_original_ticket", true}} << int(R::Own);
        QTest::newRow("other user") << QVariantMap{{"is_admin", "false"}, {"user_id", "x"}} << int(R::Foreign);
    }
    void roles()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(int, role);
        QCOMPARE(int(SupportChatRules::role(entry, "me")), role);
    }

    void initialsAndEntries()
    {
        // The initials are the first letters of the first two words, in upper case; an empty name
        // gives "U".
        QCOMPARE(SupportChatRules::initials("Alpha Beta Gamma"), QStringLiteral("AB"));
        QCOMPARE(SupportChatRules::initials("alpha"), QStringLiteral("A"));
        QCOMPARE(SupportChatRules::initials(""), QStringLiteral("U"));
        QCOMPARE(SupportChatRules::initials("You"), QStringLiteral("Y"));

        const QVariantMap opening = SupportChatRules::openingEntry(
            {{"id", "t1"}, {"description", "Help"}, {"created_at", "2026-01-01T00:00:00Z"}, {"attached_files", QStringList{"x"}}});
        // The opening entry's id is "original-ticket-" plus the ticket id, and it does not carry
        // attached_files.
        QCOMPARE(opening.value("id").toString(), QStringLiteral("original-ticket-t1"));
        QCOMPARE(opening.value("user_name").toString(), QStringLiteral("You"));
        QVERIFY(!opening.contains("attached_files"));

        const QVariantMap streamed = SupportChatRules::streamedEntry({{"id", "r"}, {"user_name", QVariant()}});
        // A null user_name becomes "Support". is_admin defaults to false and attached_files to an
        // empty list.
        QCOMPARE(streamed.value("user_name").toString(), QStringLiteral("Support"));
        QCOMPARE(streamed.value("is_admin"), QVariant(false));
        QCOMPARE(streamed.value("attached_files").toList(), QVariantList{});
    }

    void formRulesAndTabs()
    {
        QCOMPARE(SupportListRules::subjectError("   "), QStringLiteral("support_tickets.subject_required"));
        QCOMPARE(SupportListRules::subjectError(QString(100, 'a')), QString());
        // The length is counted after trimming: 100 characters pass, and 101 characters after a
        // leading space fail with the max error.
        QCOMPARE(SupportListRules::subjectError(" " + QString(101, 'a')), QStringLiteral("support_tickets.subject_max"));
        // Trailing spaces are trimmed, so 2000 characters pass; a lone newline trims to empty.
        QCOMPARE(SupportListRules::descriptionError(QString(2000, 'a') + "  "), QString());
        QCOMPARE(SupportListRules::descriptionError("\n"), QStringLiteral("support_tickets.description_required"));
        // Centred, and clamped at both ends.
        QCOMPARE(SupportListRules::centredTabOffset(0, 500, 100, 400, 1000), 350.0);
        QCOMPARE(SupportListRules::centredTabOffset(0, 20, 100, 400, 1000), 0.0);
        QCOMPARE(SupportListRules::centredTabOffset(900, 500, 100, 400, 1000), 1000.0);
    }
};

// Starts a Qt test run without a GUI application object.
QTEST_GUILESS_MAIN(SupportRulesTest)
#include "support_rules_test.moc"
