// The security centre's pure rules: the status answer, the key URI
// rewrite, the e-mailed code's filter and the removal code's trim.
#include "ui/screens/settings/authenticator_dialog.h"
#include "ui/screens/settings/email_code_dialog.h"
#include "ui/screens/settings/qr_code_view.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

class SecurityRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Rows pin the rules: true and 1 give true, 0 gives false; top-level false, a top-level text,
    // an empty object and non-JSON fall back to the section's value; in an object a non-null
    // user_totp_enabled wins, else the value written first decides.
    void statusAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("section");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << false << true;
        QTest::newRow("false at the top level: the section's value") << QByteArray("false") << true << true;
        QTest::newRow("one") << QByteArray("1") << false << true;
        QTest::newRow("zero") << QByteArray("0") << true << false;
        QTest::newRow("named member") << QByteArray(R"({"user_totp_enabled": true})") << false << true;
        QTest::newRow("named member false") << QByteArray(R"({"user_totp_enabled": false, "x": true})") << true << false;
        // x is written first, so its false wins even though a sorts first by name.
        QTest::newRow("first value false") << QByteArray(R"({"x": false, "a": true})") << true << false;
        // A null named member is skipped, and the first value, 1, counts as true.
        QTest::newRow("named null: first value") << QByteArray(R"({"z": 1, "user_totp_enabled": null})") << false << true;
        QTest::newRow("first value a text") << QByteArray(R"({"x": "yes"})") << true << true;
        QTest::newRow("empty object") << QByteArray("{}") << true << true;
        // This row and the next differ only in the section's value, which decides a top-level
        // text.
        QTest::newRow("a text") << QByteArray(R"("yes")") << false << false;
        QTest::newRow("a text, section on") << QByteArray(R"("yes")") << true << true;
        QTest::newRow("not JSON") << QByteArray("<html>") << true << true;
    }
    void statusAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, section);
        QFETCH(bool, expected);
        QCOMPARE(AuthenticatorDialogState::totpEnabledFrom(answer, section), expected);
    }

    // Rows pin the rewrite: the label becomes Quorvel plus whatever follows the first colon, or
    // the address when that is empty; the query becomes secret, issuer, then period, digits and
    // algorithm only when they differ from 30, 6 and SHA1.
    void keyUriRewrite_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("expected");
        const QString email = QStringLiteral("ann@x.test");
        QTest::newRow("issuer and account")
            << "otpauth://totp/Other:ann@x.test?secret=ABC&issuer=Other"
            << "otpauth://totp/Quorvel:ann@x.test?secret=ABC&issuer=Quorvel";
        QTest::newRow("two colons keep the rest")
            << "otpauth://totp/A:b:c?secret=ABC" << "otpauth://totp/Quorvel:b:c?secret=ABC&issuer=Quorvel";
        QTest::newRow("empty label: the address")
            << "otpauth://totp/?secret=ABC" << "otpauth://totp/Quorvel:ann@x.test?secret=ABC&issuer=Quorvel";
        QTest::newRow("issuer only: the address")
            << "otpauth://totp/Other:?secret=ABC" << "otpauth://totp/Quorvel:ann@x.test?secret=ABC&issuer=Quorvel";
        QTest::newRow("other period, digits and algorithm in order")
            << "otpauth://totp/x?algorithm=SHA256&digits=8&period=60&secret=ABC"
            << "otpauth://totp/Quorvel:x?secret=ABC&issuer=Quorvel&period=60&digits=8&algorithm=SHA256";
        QTest::newRow("defaults are left out")
            << "otpauth://totp/x?algorithm=SHA1&digits=6&period=30&secret=ABC"
            << "otpauth://totp/Quorvel:x?secret=ABC&issuer=Quorvel";
        // sha1 does not match SHA1, so it is kept.
        QTest::newRow("algorithm compared exactly")
            << "otpauth://totp/x?secret=ABC&algorithm=sha1" << "otpauth://totp/Quorvel:x?secret=ABC&issuer=Quorvel&algorithm=sha1";
        QTest::newRow("the stand-in's encoded label is not encoded twice")
            << "otpauth://totp/Quorvel%20Local:ann%40x.test?algorithm=SHA1&digits=6&issuer=Quorvel%20Local&period=30&secret=JBFHX9CSUMMI2IFV"
            << "otpauth://totp/Quorvel:ann@x.test?secret=JBFHX9CSUMMI2IFV&issuer=Quorvel";
        // The encoded blank in the label is kept as it was written.
        QTest::newRow("a blank in the label")
            << "otpauth://totp/Ann%20Lee?secret=ABC" << "otpauth://totp/Quorvel:Ann%20Lee?secret=ABC&issuer=Quorvel";
        // A missing secret still gives an empty secret member.
        QTest::newRow("no secret") << "otpauth://totp/x" << "otpauth://totp/Quorvel:x?secret=&issuer=Quorvel";
        QTest::newRow("other type unchanged") << "otpauth://hotp/x?secret=ABC&counter=1" << "otpauth://hotp/x?secret=ABC&counter=1";
        QTest::newRow("other scheme unchanged") << "https://totp/x?secret=ABC" << "https://totp/x?secret=ABC";
        QTest::newRow("not a URI unchanged") << "::: not a uri" << "::: not a uri";
        Q_UNUSED(email);
    }
    void keyUriRewrite()
    {
        QFETCH(QString, uri);
        QFETCH(QString, expected);
        QCOMPARE(AuthenticatorDialogState::modifyTotpUri(uri, QStringLiteral("ann@x.test")), expected);
    }

    // Only ASCII digits are kept and at most six of them.
    void codeFieldTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("digits") << "123" << "123";
        QTest::newRow("pasted with letters") << "1a2b3c" << "123";
        QTest::newRow("pasted with blanks") << " 12 34 56 " << "123456";
        QTest::newRow("seventh digit refused") << "1234567" << "123456";
        // Arabic-Indic digits are dropped, which leaves nothing.
        QTest::newRow("other digit scripts refused") << QString::fromUtf8("١٢٣") << "";
    }
    void codeFieldTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(EmailCodeDialogState::digitsOnly(typed), kept);
    }

    // Rows pin the rule: blanks are trimmed, five characters are refused, and letters are not
    // filtered out.
    void removalCodeIsTrimmed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // empty: not accepted
        QTest::newRow("six digits") << "123456" << "123456";
        QTest::newRow("blanks around") << " 123456 " << "123456";
        QTest::newRow("five") << "12345" << "";
        QTest::newRow("letters are not filtered") << "12ab56" << "12ab56";
    }
    void removalCodeIsTrimmed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        // A refused code is an empty optional, which value_or turns into the empty answer of the
        // row.
        QCOMPARE(RemovalCodeState::acceptedCode(typed).value_or(QString()), answer);
    }

    void qrMatrixIsSquare()
    {
        const QrMatrix matrix = encodeQr("otpauth://totp/Quorvel:ann@x.test?secret=JBFHX9CSUMMI2IFV&issuer=Quorvel");
        // 21 modules per side is the smallest QR symbol, so any encoding has at least that.
        QVERIFY(matrix.size >= 21);
        // The modules are stored row by row, size times size of them.
        QCOMPARE(matrix.dark.size(), qsizetype(matrix.size) * matrix.size);
        // The finder pattern's corner module is dark.
        QCOMPARE(int(matrix.dark.at(0)), 1);
    }

    // What the view draws decodes to the rewritten key URI of the stand-in's
    // enrolment, with its label decoded once.
    void qrViewDecodesToTheKeyUri()
    {
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty())
            QFAIL("zbarimg is missing: run scripts/install-deps");
        const QString uri = AuthenticatorDialogState::modifyTotpUri(
            QStringLiteral("otpauth://totp/Quorvel%20Local:ann%40x.test?algorithm=SHA1&digits=6&issuer=Quorvel%20Local"
                           "&period=30&secret=JBFHX9CSUMMI2IFV"),
            QStringLiteral("ann@x.test"));
        const QrMatrix matrix = encodeQr(uri.toUtf8());
        QrCodeView view;
        view.setSize(QSizeF(220, 220));
        view.setModules(matrix.dark);
        view.setModuleCount(matrix.size);
        QImage image(220, 220, QImage::Format_RGB32);
        // Red fill: any part the view does not paint itself is not white.
        image.fill(Qt::red);
        {
            QPainter painter(&image);
            view.paint(&painter);
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("qr.png"));
        QVERIFY(image.save(file));
        QProcess decoder;
        decoder.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(decoder.waitForFinished(10000));
        // The label decoded once and the default parameters left out, exactly as the rewrite rows
        // expect.
        QCOMPARE(QString::fromUtf8(decoder.readAllStandardOutput()).trimmed(),
                 QStringLiteral("otpauth://totp/Quorvel:ann@x.test?secret=JBFHX9CSUMMI2IFV&issuer=Quorvel"));
    }
};

QTEST_GUILESS_MAIN(SecurityRulesTest)
#include "security_rules_test.moc"
