// Every view of the program, and every QML module those views reach when they
// run, resolved by the real engine with the style the program sets. A QML
// module is a run-time package: the build never needs it, so a machine set up
// without it builds and passes view tests that do not happen to open the
// view, and the user finds out on the first click. Here a module "... is not
// installed" or any other component error fails instead.
//
// The Quick Dialogs types have a second, hidden layer: without a platform
// theme that offers a native dialog (the usual case outside a full desktop)
// open() builds a non-native dialog from QML files of its own, whose imports
// are resolved only then; a missing one there dereferences a null pointer.
// The message of a missing module ends the test at once, so it fails with
// that message rather than with the crash that follows it.
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        capturedMessages() << text;
    if (previousHandler)
        previousHandler(type, context, text);
    if (text.contains(QLatin1String("is not installed"))) {
        std::fprintf(stderr, "FAIL!  : a QML module the program reaches is missing: %s\n", qPrintable(text));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

QStringList appViews()
{
    QStringList views;
    QDirIterator it(QStringLiteral(":/Quorvel"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        views << it.next();
    views.sort();
    return views;
}

// The Quick Dialogs types the views declare, from their source text: an
// object of such a type is inert until open(), so loading the view alone
// never reaches its implementation.
QStringList quickDialogTypesUsed()
{
    static const QRegularExpression importLine(QStringLiteral(R"(^\s*import\s+QtQuick\.Dialogs\b)"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression declaration(
        QStringLiteral(R"(\b(FileDialog|FolderDialog|MessageDialog|ColorDialog|FontDialog)\s*\{)"));
    QSet<QString> types;
    for (const QString &view : appViews()) {
        QFile file(view);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        if (!importLine.match(text).hasMatch())
            continue;
        for (auto it = declaration.globalMatch(text); it.hasNext();)
            types.insert(it.next().captured(1));
    }
    QStringList sorted(types.begin(), types.end());
    sorted.sort();
    return sorted;
}

QString missingModules()
{
    QStringList missing;
    for (const QString &message : capturedMessages()) {
        if (message.contains(QLatin1String("is not installed")))
            missing << message;
    }
    return missing.join(QLatin1Char('\n'));
}

// Waits for a component that loads asynchronously (network or qrc imports).
bool settle(QQmlComponent &component)
{
    return QTest::qWaitFor([&] { return !component.isLoading(); }, 10000);
}

} // namespace

class QmlLoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As the program: the style decides which implementation files of the
        // controls and dialogs are reached.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        previousHandler = qInstallMessageHandler(captureMessage);
        QVERIFY2(!appViews().isEmpty(), "no view of the program in the resources");
    }

    void init() { capturedMessages().clear(); }

    void everyViewCompiles_data()
    {
        QTest::addColumn<QString>("view");
        for (const QString &view : appViews())
            QTest::newRow(qPrintable(view)) << view;
    }

    void everyViewCompiles()
    {
        QFETCH(QString, view);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + view));
        QVERIFY(settle(component));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVERIFY2(missingModules().isEmpty(), qPrintable(missingModules()));
    }

    void everyQuickDialogOpens_data()
    {
        QTest::addColumn<QString>("type");
        if (quickDialogTypesUsed().isEmpty())
            QSKIP("the views declare no Quick Dialogs type");
        for (const QString &type : quickDialogTypesUsed())
            QTest::newRow(qPrintable(type)) << type;
    }

    void everyQuickDialogOpens()
    {
        QFETCH(QString, type);
        QQmlEngine engine;
        QQmlComponent host(&engine);
        host.setData(QStringLiteral("import QtQuick\nimport QtQuick.Dialogs\n"
                                    "Window { width: 900; height: 700; visible: true\n"
                                    "    property alias dialog: d\n    %1 { id: d }\n}\n")
                         .arg(type)
                         .toUtf8(),
                     QUrl(QStringLiteral("qrc:/qml_load_test/%1Host.qml").arg(type)));
        QVERIFY(settle(host));
        QVERIFY2(host.isReady(), qPrintable(host.errorString()));
        std::unique_ptr<QObject> window(host.create());
        QVERIFY(window);
        auto *dialog = window->property("dialog").value<QObject *>();
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY2(dialog->property("visible").toBool(), qPrintable(capturedMessages().join(QLatin1Char('\n'))));
        QVERIFY2(missingModules().isEmpty(), qPrintable(missingModules()));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }
};

QTEST_MAIN(QmlLoadTest)
#include "qml_load_test.moc"
