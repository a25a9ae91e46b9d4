// The update check against a real HTTPS server on 127.0.0.1, the installation identifier, the
// version text, and the question dialog and notice bar as real widgets.

#include "TestEnv.h"

#include "translate/Translate.h"
#include "update/Update.h"
#include "update/UpdateRequest.h"

#include <QCheckBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The fixture directory is joined to the literal at compile time, so the macro must expand to a
// string literal.
QString FixturePath(const QString &Name)
{
    return QStringLiteral(PICTRAIL_FIXTURES "/update/") + Name;
}

// A fixture that cannot be opened ends the whole test program with its name. Otherwise an empty
// certificate or key would only show up later, as a handshake that fails for no visible reason.
QByteArray ReadFixture(const QString &Name)
{
    QFile file(FixturePath(Name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(Name));
    return file.readAll();
}

// One request as the server read it. Headers keep their order of arrival and any duplicates; the
// lookups ignore case, as HTTP header names do, and stop at the first match.
struct ReceivedRequest
{
    QByteArray RequestLine;
    QList<QPair<QByteArray, QByteArray>> Headers;

    // An absent header and a header with an empty value both come back as an empty array. Use
    // has() where the difference matters, as the tests for headers that must not be sent do.
    QByteArray header(const QByteArray &Name) const
    {
        for (const auto &[name, value] : Headers) {
            if (name.compare(Name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool has(const QByteArray &Name) const
    {
        for (const auto &pair : Headers) {
            if (pair.first.compare(Name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    // Counts headers only, so the first line after the request line is 0. An absent header gives
    // -1, which is smaller than every real position: a test of order must also make sure that the
    // smallest index is not negative.
    int indexOf(const QByteArray &Name) const
    {
        for (int i = 0; i < Headers.size(); ++i) {
            if (Headers.at(i).first.compare(Name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

// A small HTTPS server: answers every request with one fixed status and body. It can drop the
// first connections before the TLS handshake (a failing service) or hold requests unanswered.
class TestHttpsServer : public QSslServer
{
public:
    // The certificate and its key are read from two fixtures with the same base name, and the key
    // must be RSA. Clients are not asked for a certificate. Listening on port 0 lets the system
    // pick a free port, so several servers can run at once; hostAndPort() tells which one it was.
    explicit TestHttpsServer(const QString &CertificateName = QStringLiteral("server"))
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(ReadFixture(CertificateName + ".crt")));
        config.setPrivateKey(QSslKey(ReadFixture(CertificateName + ".key"), QSsl::Rsa));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        setSslConfiguration(config);
        // This signal comes when a socket has been put in the queue of pending connections, which
        // for a TLS server is after the handshake. accept() therefore finds sockets that are ready
        // for encrypted data.
        connect(this, &QTcpServer::pendingConnectionAvailable, this, &TestHttpsServer::accept);
        if (!listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on 127.0.0.1");
    }

    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

    int DropFirst = 0;   // connections closed before the handshake
    bool Silent = false; // read requests but never answer
    int Status = 200;
    QByteArray Body = "{}";
    // Counts TCP connections as they come in, including the dropped ones and those whose handshake
    // fails later. Requests grows only when a complete header block has been read, so the
    // difference between the two shows how far a client got.
    int Connections = 0;
    QList<ReceivedRequest> Requests;

protected:
    // Counts first and then decides. With DropFirst at 2, connections 1 and 2 are closed here and
    // the third goes on to the TLS handshake in the base class.
    void incomingConnection(qintptr Descriptor) override
    {
        ++Connections;
        if (Connections <= DropFirst) {
            // The descriptor is already open, so it has to be owned by something that closes it.
            // The local socket takes it over and abort() closes it at once, which the client sees
            // as a connection lost before any TLS data.
            QTcpSocket dropped;
            dropped.setSocketDescriptor(Descriptor);
            dropped.abort();
            return;
        }
        QSslServer::incomingConnection(Descriptor);
    }

private:
    // Empties the queue of pending sockets and gives each one its own reader. The reader collects
    // bytes up to the blank line, records the request and, unless the server is silent, sends the
    // fixed answer and closes.
    void accept()
    {
        while (hasPendingConnections()) {
            QTcpSocket *socket = nextPendingConnection();
            // A request may arrive in several pieces, so the bytes must outlast one readyRead. The
            // lambda holds the shared buffer, which keeps it alive as long as the connection it
            // belongs to.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Splitting at the line feed leaves a carriage return at the end of each line,
                // which trimmed() takes off below. Only the header block is kept; a request body
                // is not read, which is enough for the GET requests made here.
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->clear();
                ReceivedRequest request;
                request.RequestLine = lines.value(0).trimmed();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines.at(i).trimmed();
                    const qsizetype colon = line.indexOf(':');
                    // A line without a colon, or with nothing before it, is not a header and is
                    // skipped. The value starts after the first colon, so a value that contains
                    // colons itself stays whole.
                    if (colon > 0)
                        request.Headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
                }
                Requests.append(request);
                // The request is recorded before this check, so a test can wait for it to arrive
                // and know that the client is now waiting for an answer. The connection stays
                // open.
                if (Silent)
                    return;
                // The declared character set is deliberately wrong: the reply is read as UTF-8.
                socket->write("HTTP/1.1 " + QByteArray::number(Status) +
                              " Whatever\r\nContent-Type: application/json; charset=iso-8859-1\r\n"
                              "Content-Length: " +
                              QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" +
                              Body);
                // Unlike abort(), this closes only after the queued bytes have been sent, so the
                // client gets the whole body.
                socket->disconnectFromHost();
            });
            // The sockets are children of the server and would otherwise stay until it is
            // destroyed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
};

// An invalid value removes the key, so that the built-in default applies again. A valid but empty
// text is stored as such, which is a different state. sync() writes the change out before the code
// under test looks at it.
void SetHost(const QString &Key, const QVariant &Value)
{
    QSettings store(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
    if (Value.isValid())
        store.setValue(Key, Value);
    else
        store.remove(Key);
    store.sync();
}

// A QString always makes a valid QVariant, even when it is null. An empty host is therefore stored
// as empty text, which means no service, and the key is not removed.
void UseUpdateHost(const QString &Host)
{
    SetHost(QStringLiteral("update_host"), Host);
}

// What a test saw of the dialog while it was shown.
struct DialogSeen
{
    bool Shown = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString YesText, NoText;
    bool YesIsDefault = false;
    bool EscapeIsNo = false;
    QColor Background;
    QSize Size;
    QSize Outer;
    Qt::WindowFlags Flags;
    // Kept only to compare with the expected window. It owns nothing and may outlive the window it
    // points to, so it must not be followed.
    QWidget *Parent = nullptr;
    double Scale = 0;
    bool SeparatorVisible = false;
    QRect Separator;
    QColor SeparatorColor;
    bool CheckVisible = false;
    QRect Check;
    QString CheckText;
    // Starts as true, the opposite of what the tests expect, so a check box that was never found
    // cannot pass for one that is unticked.
    bool CheckChecked = true;
    bool LabelVisible = false;
    QRect Label;
    QString LabelText, LabelTip;
    QColor LabelColor;
    QFont LabelFont;
    Qt::CursorShape LabelCursor = Qt::ArrowCursor;
};

// Copies everything out while the dialog is on screen, since the tests look at it only after the
// dialog has returned. A control that does not exist leaves its fields at their defaults, so its
// visible flag is false both when it is absent and when it is hidden.
void Record(QMessageBox *Box, DialogSeen *Seen)
{
    Seen->Shown = Box->isVisible();
    Seen->Title = Box->windowTitle();
    Seen->Text = Box->text();
    Seen->Icon = Box->icon();
    Seen->YesText = Box->button(QMessageBox::Yes) ? Box->button(QMessageBox::Yes)->text() : "";
    Seen->NoText = Box->button(QMessageBox::No) ? Box->button(QMessageBox::No)->text() : "";
    Seen->YesIsDefault = Box->defaultButton() == Box->button(QMessageBox::Yes);
    Seen->EscapeIsNo = Box->escapeButton() == Box->button(QMessageBox::No);
    Seen->Background = Box->palette().color(QPalette::Window);
    Seen->Size = Box->size();
    // The size with the window frame added. The separator, check box and link label are placed
    // from the bottom of this outer size, so the expected positions need it as well as the inner
    // size.
    Seen->Outer = Box->size() + UpdateDialogFrame(Box);
    Seen->Flags = Box->windowFlags();
    Seen->Parent = Box->parentWidget();
    // The scale of the screen the test runs on, recorded so that expected positions can be
    // computed from it and need not assume 96 dpi.
    Seen->Scale = DialogScale(Box->logicalDpiY());
    if (auto *separator = Box->findChild<QFrame *>(UpdateSeparatorName)) {
        Seen->SeparatorVisible = separator->isVisible();
        Seen->Separator = separator->geometry();
        Seen->SeparatorColor = separator->palette().color(QPalette::Window);
    }
    if (auto *check = Box->findChild<QCheckBox *>(UpdateCheckBoxName)) {
        Seen->CheckVisible = check->isVisible();
        Seen->Check = check->geometry();
        Seen->CheckText = check->text();
        Seen->CheckChecked = check->isChecked();
    }
    if (auto *label = Box->findChild<QLabel *>(UpdateLinkLabelName)) {
        Seen->LabelVisible = label->isVisible();
        Seen->Label = label->geometry();
        Seen->LabelText = label->text();
        Seen->LabelTip = label->toolTip();
        Seen->LabelColor = label->palette().color(QPalette::WindowText);
        Seen->LabelFont = label->font();
        Seen->LabelCursor = label->cursor().shape();
    }
}

// How long destroying a running check may take: its thread looks for a stop every 10 ms.
constexpr qint64 StopBoundMs = 500;

// What a user can do with the question. The two Tick values click the check box before they press
// a button; Escape, Enter and CloseBox go through the dialog itself and not through a button.
enum class Answer { Yes, No, TickThenNo, TickThenYes, Escape, Enter, CloseBox };

// The next dialog is recorded once shown and then answered as a user would.
void AnswerNextDialog(Answer How, DialogSeen *Seen = nullptr)
{
    // The hook gets the box before it is shown, so the work is put off with a zero timer that
    // fires in the dialog's own event loop. With the box as context, the timer is dropped if the
    // box goes first. Seen must live until the dialog has returned. The hook stays in place until
    // another is set or cleanup() clears it.
    SetUpdateDialogHook([How, Seen](QMessageBox *Box) {
        QTimer::singleShot(0, Box, [Box, How, Seen] {
            if (Seen)
                Record(Box, Seen);
            auto *check = Box->findChild<QCheckBox *>(UpdateCheckBoxName);
            switch (How) {
            case Answer::Yes:
                Box->button(QMessageBox::Yes)->click();
                break;
            case Answer::No:
                Box->button(QMessageBox::No)->click();
                break;
            case Answer::TickThenNo:
                // The check box is made as wide as the dialog, so its centre may lie beyond its
                // text, where a click does nothing. A point 8 pixels from the left, at half
                // height, hits the box itself.
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
                Box->button(QMessageBox::No)->click();
                break;
            case Answer::TickThenYes:
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
                Box->button(QMessageBox::Yes)->click();
                break;
            case Answer::Escape:
                QTest::keyClick(Box, Qt::Key_Escape);
                break;
            case Answer::Enter:
                QTest::keyClick(Box, Qt::Key_Return);
                break;
            case Answer::CloseBox:
                Box->close();
                break;
            }
        });
    });
}

// Builds a reply with a style and the same text for each test. Extra goes in right after the text,
// so it must bring its own leading comma. The raw string keeps the apostrophe as a JSON escape,
// and the tests expect a real apostrophe in the dialog, which proves that it was decoded.
QString HoldReply(const QString &Style, const QString &Extra = {})
{
    return QString::fromUtf8(R"({"update":"https://dl.example/new.exe","info":{"style":"%1",)"
                             R"("text":"Don\u0027t remind me"%2}})")
        .arg(Style, Extra);
}

} // namespace

// The functions under test share process-wide state: stored settings, the language, the main
// window, the dialog hook, the link handler and the retry wait. init() and cleanup() reset it
// around every test row, so a test that changes more than they cover must undo it itself. The test
// servers run in the same thread as the tests, so they answer only while an event loop is running.
class TestUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // version, identifier, hosts
    void versionText_data();
    void versionText();
    void compiledVersion();
    void installIdCreatedOnceAndKept();
    void installIdStoredByHand_data();
    void installIdStoredByHand();
    void makeInstallIdLayout();
    void serviceUrl_data();
    void serviceUrl();
    void linkHost();

    // the request
    void requestOnTheWire();
    void holdHeaders();
    void errorStatusIsAnAnswer_data();
    void errorStatusIsAnAnswer();
    void untrustedCertificateFails();
    void noHostNoRequest();

    // the check
    void checkRetriesThenAnswers();
    void checkGivesUpAfterSixAttempts();
    void stopDuringWait();
    void stopDuringRequest();
    void checkActsOnReply_data();
    void checkActsOnReply();
    void checkWithoutCallbackWaits();
    void checkDestroyedDuringDialog_data();
    void checkDestroyedDuringDialog();

    // the dialog
    void updateTexts_data();
    void updateTexts();
    void dialogScaleAndGeometry_data();
    void dialogScaleAndGeometry();
    void dialogControls_data();
    void dialogControls();
    void dialogGrowsByOffset_data();
    void dialogGrowsByOffset();
    void dialogAnswers_data();
    void dialogAnswers();
    void dialogButtonsFollowLanguage_data();
    void dialogButtonsFollowLanguage();
    void stayOnTop_data();
    void stayOnTop();
    void holdAcknowledgement();
    void noteLinkClick_data();
    void noteLinkClick();

    // the notice bar
    void noticeBarCreatedOnce();
    void noticeBarDrawing();
    void noticeWithoutMainForm();
    void statusClickIgnoresOtherObjects();

private:
    // The links that would have been opened, in order. The handler set in init() only notes them,
    // so no browser starts.
    QStringList m_opened;
    std::unique_ptr<QWidget> m_form;

    QWidget *MakeForm();
};

void TestUpdate::initTestCase()
{
    // Trust the test server's certificate in this process only; the program checks certificates
    // against the default configuration as always.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Only this certificate is added. The one named stranger is left out on purpose, as
    // untrustedCertificateFails() needs a server that is not trusted.
    config.addCaCertificates(QSslCertificate::fromPath(FixturePath("server.crt")));
    QSslConfiguration::setDefaultConfiguration(config);
    // The dialog is expected to carry this name as its title.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pictrail"));
}

// Runs before every row of every test and puts the shared state in a known form. English is the
// language unless a test picks another, and no main window is set until a test asks for one.
void TestUpdate::init()
{
    m_opened.clear();
    SetOpenDocumentHandler([this](const QString &Text) { m_opened.append(Text); });
    SetCurrentLanguage(QStringLiteral("en"));
    // Five steps of 10 ms make a pause of about 50 ms between attempts, where 1000 steps make the
    // program's own 10 seconds. Six failed attempts then take a moment and not most of a minute.
    SetUpdateRetryWait(5, 10);
    DialogOffset = 0;
    SetMainForm(nullptr);
}

// Runs after failed tests too, so nothing here may be left to the end of a test. The hooks go
// first because they may refer to locals of a test that has already returned.
void TestUpdate::cleanup()
{
    SetUpdateDialogHook({});
    SetOpenDocumentHandler({});
    SetMainForm(nullptr);
    m_form.reset();
    UseUpdateHost(QString());
    // Tests that check whether an identifier is created need a store without one.
    QSettings(QStringLiteral("Vantorel")).remove(QStringLiteral("VUID"));
}

// The window belongs to m_form and the returned pointer is valid until that is reset. A second
// call in the same test destroys the window made by the first.
QWidget *TestUpdate::MakeForm()
{
    // Set up the way the main window is: a fixed size and a top-level QVBoxLayout without
    // margins or spacing.
    m_form = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_form.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *content = new QLabel(QStringLiteral("content"), m_form.get());
    // The stretch factor gives this label all the height that is left, so a bar that took its room
    // from the window's old height would make it visibly shorter.
    layout->addWidget(content, 1);
    // A fixed size does not grow by itself when something is added to the layout. The notice code
    // has to enlarge the window, which noticeBarCreatedOnce() checks against these numbers.
    m_form->setFixedSize(429, 483);
    m_form->show();
    return m_form.get();
}

// --- version, identifier, hosts ---

void TestUpdate::versionText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("hasVersion");
    QTest::addColumn<QString>("expected");

    QTest::newRow("four slots") << "%d.%d.%d.%d" << true << "1.22.333.4444";
    QTest::newRow("three slots") << "%d.%d.%d" << true << "1.22.333";
    QTest::newRow("text around the slots") << "v%d (build %d)" << true << "v1 (build 22)";
    // There are four parts to fill in, so the fifth slot stays in the text as it was written.
    QTest::newRow("more than four slots") << "%d.%d.%d.%d.%d" << true << "1.22.333.4444.%d";
    QTest::newRow("no slots") << "none" << true << "none";
    // Only a percent sign followed by d is a slot. The %s stays and uses up no part, so the %d
    // after it gets the first one.
    QTest::newRow("percent not followed by d") << "%s %d" << true << "%s 1";
    QTest::newRow("no version, four slots") << "%d.%d.%d.%d" << false << "0.0.0.0";
    // Without a version the format is not used at all: three slots still give four zeros.
    QTest::newRow("no version, three slots") << "%d.%d.%d" << false << "0.0.0.0";
    QTest::newRow("no version, any format") << "v%d" << false << "0.0.0.0";
}

void TestUpdate::versionText()
{
    QFETCH(QString, format);
    QFETCH(bool, hasVersion);
    QFETCH(QString, expected);
    // Four parts of different length, so a part that lands in the wrong slot or is cut short shows
    // up in the result.
    const int parts[4] = {1, 22, 333, 4444};
    QCOMPARE(FormatVersionText(format, hasVersion ? parts : nullptr), expected);
}

void TestUpdate::compiledVersion()
{
    // The build gives project() a four-part version.
    const QString four = GetVersionText(QStringLiteral("%d.%d.%d.%d"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(four).hasMatch(),
        qPrintable(four));
    QCOMPARE(QStringLiteral("%1.%2.%3.%4")
                 .arg(PICTRAIL_VERSION_MAJOR)
                 .arg(PICTRAIL_VERSION_MINOR)
                 .arg(PICTRAIL_VERSION_PATCH)
                 .arg(PICTRAIL_VERSION_TWEAK),
             four);
    QCOMPARE(GetVersionText(QStringLiteral("%d.%d.%d")), four.section(QLatin1Char('.'), 0, 2));
}

// Follows one identifier from its first use: absent from the store, made by the first call,
// written to disk, returned again by the second call and finally placed in the request headers.
void TestUpdate::installIdCreatedOnceAndKept()
{
    // The file that QSettings uses on Unix for an organisation without an application name. It is
    // opened by path further down, so the test sees what is really on disk.
    const QString storePath =
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Vantorel.conf"));
    QVERIFY(!QSettings(QStringLiteral("Vantorel")).contains(QStringLiteral("VUID")));

    // The date is taken before and after the call and either one is accepted, so a run that passes
    // midnight between the two does not fail.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    const QString id = GetInstallId();
    const QString after = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    QCOMPARE(id.size(), 32);
    // Characters 8 to 13 hold the date as two digits each for year, month and day, after the first
    // eight hexadecimal digits.
    QVERIFY2(id.mid(8, 6) == before || id.mid(8, 6) == after, qPrintable(id));

    // Stored under the organisation alone, where the next start reads it.
    QVERIFY(QFile::exists(storePath));
    QCOMPARE(QSettings(storePath, QSettings::IniFormat).value(QStringLiteral("VUID")).toString(),
             id);
    QCOMPARE(GetInstallId(), id);
    // And it travels as User-Union.
    const HeaderList headers = MakeCheckHeaders();
    // The identifier is the fourth header. Reading it with value() gives an empty pair when the
    // list is shorter, so the comparison fails and nothing is read out of range.
    QCOMPARE(headers.value(3).first, QStringLiteral("User-Union"));
    QCOMPARE(headers.value(3).second, id);
}

void TestUpdate::installIdStoredByHand_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty text is kept and sent empty") << QVariant(QString()) << "";
    QTest::newRow("any text is kept as it is")
        << QVariant(QStringLiteral("not-an-id")) << "not-an-id";
    // A stored value of another type is read as empty text, yet it still counts as present: no new
    // identifier is made and the value stays in the store.
    QTest::newRow("a list is not a text") << QVariant(QStringList{"a", "b"}) << "";
    QTest::newRow("bytes are not a text") << QVariant(QByteArray("\x01\x02", 2)) << "";
}

void TestUpdate::installIdStoredByHand()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    {
        // The inner scope ends the life of this object, which writes the value out, before
        // GetInstallId() reads the store.
        QSettings store(QStringLiteral("Vantorel"));
        store.setValue(QStringLiteral("VUID"), stored);
    }
    QCOMPARE(GetInstallId(), expected);
    // Never replaced, whatever its form.
    QCOMPARE(QSettings(QStringLiteral("Vantorel")).value(QStringLiteral("VUID")), stored);
}

void TestUpdate::makeInstallIdLayout()
{
    // The pattern adds up to 32 characters: 8 hexadecimal digits, 6 for the date, 4 hexadecimal
    // digits, 6 for the time and 8 hexadecimal digits. Both groups of eight start with 0 to 7, so
    // each is a 32-bit number with its top bit clear. Captures 1 to 3 are year, month and day, and
    // 4 to 6 are hour, minute and second.
    const QRegularExpression layout(
        QStringLiteral("^[0-7][0-9A-F]{7}(\\d{2})(\\d{2})(\\d{2})[0-9A-F]{4}(\\d{2})(\\d{2})(\\d{2}"
                       ")[0-7][0-9A-F]{7}$"));
    QSet<QString> seen;
    // The 200 identifiers are made within a very short time, so date and time are the same for
    // most of them. That they all differ has to come from the hexadecimal parts.
    for (int i = 0; i < 200; ++i) {
        const QString id = MakeInstallId();
        const QRegularExpressionMatch match = layout.match(id);
        QVERIFY2(match.hasMatch(), qPrintable(id));
        QVERIFY(match.captured(2).toInt() >= 1 && match.captured(2).toInt() <= 12);
        QVERIFY(match.captured(3).toInt() >= 1 && match.captured(3).toInt() <= 31);
        QVERIFY(match.captured(4).toInt() <= 23);
        QVERIFY(match.captured(5).toInt() <= 59);
        QVERIFY(match.captured(6).toInt() <= 59);
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 200);
}

// The stored text may hold a host name or address with an optional port and blanks around it.
// Anything that would change another part of the address, such as a path, a user name or a scheme,
// gives an empty URL, the same as no host at all.
void TestUpdate::serviceUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");

    QTest::newRow("address and port") << "127.0.0.1:4433"
                                      << "https://127.0.0.1:4433/api.init.php";
    QTest::newRow("name") << "updates.example.com"
                          << "https://updates.example.com/api.init.php";
    QTest::newRow("blanks around") << " updates.example.com "
                                   << "https://updates.example.com/api.init.php";
    QTest::newRow("empty means none") << ""
                                      << "";
    QTest::newRow("a path is refused") << "evil.example/other?x="
                                       << "";
    QTest::newRow("user information is refused") << "user@updates.example.com"
                                                 << "";
    QTest::newRow("a scheme is refused") << "http://updates.example.com"
                                         << "";
    QTest::newRow("a bad port is refused") << "updates.example.com:port"
                                           << "";
}

void TestUpdate::serviceUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, expected);
    UseUpdateHost(host);
    QCOMPARE(UpdateServiceUrl().toString(), expected);
}

// Goes from the built-in host to a stored one. The first call removes the key, so that a value
// left by something else cannot hide the default.
void TestUpdate::linkHost()
{
    SetHost(QStringLiteral("link_host"), QVariant());
    QCOMPARE(LinkHost(), QStringLiteral(PICTRAIL_LINK_HOST));
    SetHost(QStringLiteral("link_host"), QStringLiteral("links.example:8443"));
    QCOMPARE(LinkHost(), QStringLiteral("links.example:8443"));
    // cleanup() resets only the update host, so this key has to be removed here.
    SetHost(QStringLiteral("link_host"), QVariant());
}

// --- the request ---

void TestUpdate::requestOnTheWire()
{
    TestHttpsServer server;
    // The two bytes are the UTF-8 form of an accented e. Read with the character set that the
    // server declares, they would turn into two characters and the comparison would fail. They
    // stand outside the raw string because escapes are not replaced in there.
    server.Body = QByteArray(R"({"notify":"https://n.example/caf)") + "\xC3\xA9" + "\"}";
    UseUpdateHost(server.hostAndPort());
    SetCurrentLanguage(QStringLiteral("ko"));

    const HeaderList headers = MakeCheckHeaders();
    QString reply;
    QVERIFY(RequestUpdateInfo(headers, reply));
    QCOMPARE(reply, QString::fromUtf8(server.Body)); // UTF-8 whatever the declared charset

    QCOMPARE(server.Requests.size(), 1);
    const ReceivedRequest &got = server.Requests.first();
    QCOMPARE(got.RequestLine, QByteArray("GET /api.init.php HTTP/1.1"));
    QCOMPARE(got.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    QCOMPARE(got.header("User-Version"), GetVersionText(QStringLiteral("%d.%d.%d.%d")).toUtf8());
    QCOMPARE(got.header("User-Language"), QByteArray("ko"));
#ifdef PICTRAIL_LEAK_CHECK
    // The value depends on how the tests are built: a leak-check build sends true and other builds
    // send false.
    QCOMPARE(got.header("User-Debug"), QByteArray("true"));
#else
    QCOMPARE(got.header("User-Debug"), QByteArray("false"));
#endif
    const QByteArray id = got.header("User-Union");
    QCOMPARE(id.size(), 32);
    QCOMPARE(QString::fromLatin1(id), GetInstallId());
    QVERIFY(!got.has("User-Command"));

    // The custom headers arrive in their fixed order.
    const int version = got.indexOf("User-Version");
    const int language = got.indexOf("User-Language");
    const int debug = got.indexOf("User-Debug");
    const int union_ = got.indexOf("User-Union");
    // An absent header has index -1. With the first index known not to be negative, the rising
    // chain that follows proves that the other three are present as well.
    QVERIFY(version >= 0);
    QVERIFY2(version < language && language < debug && debug < union_,
             qPrintable(
                 QStringLiteral("%1 %2 %3 %4").arg(version).arg(language).arg(debug).arg(union_)));
}

// The acknowledgement goes to the same address as the check and is told apart by its command
// header. It carries the version but neither language, debug flag nor identifier.
void TestUpdate::holdHeaders()
{
    TestHttpsServer server;
    UseUpdateHost(server.hostAndPort());
    QString reply;
    QVERIFY(RequestUpdateInfo(MakeHoldHeaders(), reply));
    QCOMPARE(server.Requests.size(), 1);
    const ReceivedRequest &got = server.Requests.first();
    QCOMPARE(got.RequestLine, QByteArray("GET /api.init.php HTTP/1.1"));
    QCOMPARE(got.header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    QCOMPARE(got.header("User-Version"), GetVersionText(QStringLiteral("%d.%d.%d.%d")).toUtf8());
    QCOMPARE(got.header("User-Command"), QByteArray("hold"));
    QVERIFY(got.indexOf("User-Version") < got.indexOf("User-Command"));
    QVERIFY(!got.has("User-Language"));
    QVERIFY(!got.has("User-Debug"));
    QVERIFY(!got.has("User-Union"));
}

void TestUpdate::errorStatusIsAnAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("400") << 400;
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
}

// Any HTTP status counts as an answer, and its body is handed back as it is. Only a request that
// gets no answer at all is a failure. The starting text of the reply proves that the body was
// really written to it.
void TestUpdate::errorStatusIsAnAnswer()
{
    QFETCH(int, status);
    TestHttpsServer server;
    server.Status = status;
    server.Body = R"({"notify":"https://n.example/status"})";
    UseUpdateHost(server.hostAndPort());
    QString reply = QStringLiteral("unchanged");
    QVERIFY(RequestUpdateInfo(MakeHoldHeaders(), reply));
    QCOMPARE(reply, QString::fromUtf8(server.Body));
}

// The TCP connection is made, which the server counts, but the client gives up in the handshake,
// so no request is ever read. A failed call also leaves the caller's reply text as it was.
void TestUpdate::untrustedCertificateFails()
{
    TestHttpsServer stranger(QStringLiteral("stranger"));
    UseUpdateHost(stranger.hostAndPort());
    QString reply = QStringLiteral("unchanged");
    QVERIFY(!RequestUpdateInfo(MakeHoldHeaders(), reply));
    QCOMPARE(reply, QStringLiteral("unchanged"));
    QCOMPARE(stranger.Connections, 1);
    QVERIFY(stranger.Requests.isEmpty());

    // Inside a check it is a failed attempt like any other.
    QList<QPair<bool, QString>> calls;
    // Declared after the list that the callback writes to, so it is destroyed before it. The check
    // belongs to this object and ends with it, and no callback can reach a list that is gone.
    QObject owner;
    CheckUpdate(
        [&](bool Opened, const QString &Reply) {
            calls.append({Opened, Reply});
        },
        0, &owner);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);
    QCOMPARE(calls.first(), qMakePair(false, QString()));
    // One connection comes from the direct request above and the rest from the check. With the six
    // attempts that checkGivesUpAfterSixAttempts() expects, that makes seven.
    QCOMPARE(stranger.Connections, 1 + UpdateAttempts);
}

void TestUpdate::noHostNoRequest()
{
    // The build names no service by default; an empty stored host switches a named one off.
    UseUpdateHost(QString());
    QString reply = QStringLiteral("unchanged");
    QVERIFY(!RequestUpdateInfo(MakeHoldHeaders(), reply));
    QCOMPARE(reply, QStringLiteral("unchanged"));

    // With the program's own 10-second waits, the callback still comes at once.
    SetUpdateRetryWait(1000, 10);
    QList<QPair<bool, QString>> calls;
    QObject owner;
    QElapsedTimer clock;
    clock.start();
    CheckUpdate(
        [&](bool Opened, const QString &Reply) {
            calls.append({Opened, Reply});
        },
        0, &owner);
    // The limit of 5 seconds is shorter than a single pause of 10 seconds, so a check that waited
    // even once before giving up would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 5000);
    QCOMPARE(calls.first(), qMakePair(false, QString()));
    // Not created either: nothing was to be sent.
    QVERIFY(!QSettings(QStringLiteral("Vantorel")).contains(QStringLiteral("VUID")));
}

// --- the check ---

void TestUpdate::checkRetriesThenAnswers()
{
    TestHttpsServer server;
    server.DropFirst = 2;
    server.Body = R"({"status":"nothing new"})";
    UseUpdateHost(server.hostAndPort());

    QList<QPair<bool, QString>> calls;
    QObject owner;
    UpdateCheck *check = CheckUpdate(
        [&](bool Opened, const QString &Reply) {
            calls.append({Opened, Reply});
        },
        7, &owner);
    QCOMPARE(check->parent(), &owner);
    // The second argument of CheckUpdate() becomes the dialog offset at once, before any reply has
    // come. init() sets it back to 0 for the next test.
    QCOMPARE(DialogOffset, 7);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);
    QCOMPARE(calls.first(), qMakePair(false, QString::fromUtf8(server.Body)));
    QCOMPARE(server.Connections, 3);
    QCOMPARE(server.Requests.size(), 1);
    QVERIFY(check->isDone());
    // The callback may come while the thread is still winding up, so its end is waited for and not
    // expected at once.
    QTRY_VERIFY(check->isThreadFinished());
}

// No attempt ever gets through. The callback then comes exactly once, with false and an empty
// reply, so the caller always learns that the check is over.
void TestUpdate::checkGivesUpAfterSixAttempts()
{
    TestHttpsServer server;
    server.DropFirst = 1000;
    UseUpdateHost(server.hostAndPort());

    QList<QPair<bool, QString>> calls;
    QObject owner;
    CheckUpdate(
        [&](bool Opened, const QString &Reply) {
            calls.append({Opened, Reply});
        },
        0, &owner);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);
    QCOMPARE(calls.first(), qMakePair(false, QString()));
    QCOMPARE(server.Connections, 6);
    // Twice the pause of about 50 ms that init() sets, so a seventh attempt or a second callback
    // would have happened by now.
    QTest::qWait(100);
    QCOMPARE(server.Connections, 6);
    QCOMPARE(calls.size(), 1);
}

// Closes the window during the long pause between two attempts. The destructor has to end the
// thread without sitting out the rest of the 10 seconds, and the callback must not come
// afterwards.
void TestUpdate::stopDuringWait()
{
    TestHttpsServer server;
    server.DropFirst = 1000;
    UseUpdateHost(server.hostAndPort());
    SetUpdateRetryWait(1000, 10); // the program's own wait of about 10 seconds

    int calls = 0;
    auto owner = std::make_unique<QObject>();
    // Becomes null when the check is deleted, which shows that the owner took it along and did not
    // leave it running.
    QPointer<UpdateCheck> check =
        CheckUpdate([&](bool, const QString &) { ++calls; }, 0, owner.get());
    QTRY_COMPARE(server.Connections, 1);
    QTest::qWait(200); // the failed attempt is over; the thread is waiting

    QElapsedTimer clock;
    clock.start();
    owner.reset(); // the window closes
    const qint64 stopped = clock.elapsed();
    QVERIFY(check.isNull());
    // The wait looks for a stop every 10 ms. Half a second leaves a loaded machine room and still
    // catches a wait that looks far less often.
    QVERIFY2(stopped < StopBoundMs, qPrintable(QString::number(stopped)));
    // Gives a callback or connection that was already on its way the time to show up before the
    // counts are compared.
    QTest::qWait(200);
    QCOMPARE(calls, 0);
    QCOMPARE(server.Connections, 1);
}

// The same as stopDuringWait(), but with the request already at the server and no answer coming.
// The destructor has to break off a transfer that is under way, not just a pause.
void TestUpdate::stopDuringRequest()
{
    TestHttpsServer server;
    server.Silent = true; // the answer would only come with the 60-second time-out
    UseUpdateHost(server.hostAndPort());

    int calls = 0;
    auto owner = std::make_unique<QObject>();
    CheckUpdate([&](bool, const QString &) { ++calls; }, 0, owner.get());
    QTRY_COMPARE(server.Requests.size(), 1);

    QElapsedTimer clock;
    clock.start();
    owner.reset();
    const qint64 stopped = clock.elapsed();
    // The request in flight looks for a stop every 10 ms, like the wait.
    QVERIFY2(stopped < StopBoundMs, qPrintable(QString::number(stopped)));
    QTest::qWait(200);
    QCOMPARE(calls, 0);
}

// Each row gives a reply and the button pressed, then whether a question appears, whether the link
// is opened and which link the notice bar carries. An empty notice means that no bar is made.
void TestUpdate::checkActsOnReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("notice");

    // The slashes of the first link are escaped, as JSON allows. The link that is opened must have
    // plain slashes, so the escapes have to be taken out before use.
    const QByteArray both =
        R"({"update":"https:\/\/dl.example\/new.exe","notify":"https://n.example/news"})";
    QTest::newRow("update accepted, notice too")
        << both << true << true << true << "https://n.example/news";
    QTest::newRow("update declined") << both << false << true << false << "https://n.example/news";
    QTest::newRow("key in capitals")
        << QByteArray(R"({"UPDATE":"https://dl.example/new.exe"})") << true << true << true << "";
    // The key counts only when the colon follows it directly. With a blank in between the reply is
    // treated as if it offered no update.
    QTest::newRow("blank before colon") << QByteArray(R"({"update" :"https://dl.example/new.exe"})")
                                        << true << false << false << "";
    QTest::newRow("null update") << QByteArray(R"({"update":null,"notify":"http://n.example/"})")
                                 << true << false << false << "http://n.example/";
    // Only web links are acted on. A link with another scheme, or a file path as in the next row,
    // gives neither a question nor a notice.
    QTest::newRow("ftp link") << QByteArray(R"({"update":"ftp://dl.example/new.exe"})") << true
                              << false << false << "";
    QTest::newRow("file path") << QByteArray(
                                      R"({"update":"C:\\Windows\\calc.exe","notify":"file:///x"})")
                               << true << false << false << "";
    QTest::newRow("neither") << QByteArray(R"({"version":"1.0"})") << true << false << false << "";
    QTest::newRow("not json at all")
        << QByteArray("<html>502 Bad Gateway</html>") << true << false << false << "";
}

// Runs a whole check from request to callback with a main window in place. The callback comes
// last, so once it has been counted, the question has been answered, the link opened and the
// notice shown.
void TestUpdate::checkActsOnReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, yes);
    QFETCH(bool, dialog);
    QFETCH(bool, opened);
    QFETCH(QString, notice);

    TestHttpsServer server;
    server.Body = body;
    UseUpdateHost(server.hostAndPort());
    QWidget *form = MakeForm();
    SetMainForm(form);
    DialogSeen seen;
    AnswerNextDialog(yes ? Answer::Yes : Answer::No, &seen);

    QList<QPair<bool, QString>> calls;
    CheckUpdate([&](bool Opened, const QString &Reply) { calls.append({Opened, Reply}); }, 0, form);
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 1, 30000);

    QCOMPARE(seen.Shown, dialog);
    // The callback gets the reply exactly as it was received, even when it is not JSON, together
    // with whether a link was opened.
    QCOMPARE(calls.first(), qMakePair(opened, QString::fromUtf8(body)));
    QCOMPARE(m_opened, opened ? QStringList{"https://dl.example/new.exe"} : QStringList{});
    auto *bar = form->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
    QCOMPARE(bar != nullptr, !notice.isEmpty());
    if (bar)
        QCOMPARE(bar->toolTip(), notice);
}

// Without a callback CheckUpdate() returns only when everything is done, including the pause and
// second attempt after the dropped connection. The server answers from this same thread, so events
// must keep running during that time.
void TestUpdate::checkWithoutCallbackWaits()
{
    TestHttpsServer server;
    server.DropFirst = 1;
    server.Body = R"({"notify":"https://n.example/"})";
    UseUpdateHost(server.hostAndPort());
    QWidget *form = MakeForm();
    SetMainForm(form);

    UpdateCheck *check = CheckUpdate({}, 0, form);
    // Returned only once the reply has been acted on.
    QVERIFY(check);
    QVERIFY(check->isDone());
    QCOMPARE(server.Connections, 2);
    QVERIFY(form->findChild<QStatusBar *>(QStringLiteral("StatusBar")));
}

void TestUpdate::checkDestroyedDuringDialog_data()
{
    QTest::addColumn<bool>("withWindow");
    QTest::newRow("the check alone") << false;
    QTest::newRow("the window, with the check and the dialog") << true;
}

// The question is modal, so its event loop runs inside the check's handling of the reply, and
// the check (or the whole window) can be destroyed from there.
void TestUpdate::checkDestroyedDuringDialog()
{
    QFETCH(bool, withWindow);
    TestHttpsServer server;
    server.Body = R"({"update":"https://dl.example/new.exe","notify":"https://n.example/news"})";
    UseUpdateHost(server.hostAndPort());
    QWidget *form = MakeForm();
    SetMainForm(form);
    QObject owner;

    int calls = 0;
    QPointer<UpdateCheck> check = CheckUpdate([&](bool, const QString &) { ++calls; }, 0,
                                              withWindow ? static_cast<QObject *>(form) : &owner);
    bool shown = false;
    bool boxOutlivedWindow = false;
    SetUpdateDialogHook([&](QMessageBox *Box) {
        QTimer::singleShot(0, Box, [&, Box] {
            shown = Box->isVisible();
            // Tells after the deletion whether the box is still there. With the window destroyed
            // it must be gone too; with only the check deleted it is still on screen and can be
            // answered.
            const QPointer<QMessageBox> box(Box);
            // The check was given the form as its owner and the box has the form as its parent, so
            // this one reset takes all three away from inside the dialog's event loop.
            if (withWindow)
                m_form.reset();
            else
                delete check.data();
            QVERIFY(check.isNull());
            boxOutlivedWindow = withWindow && box;
            // The user still answers a question that is still there.
            if (box)
                box->button(QMessageBox::Yes)->click();
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(shown, 30000);
    QTRY_VERIFY(check.isNull());
    QTest::qWait(200); // whatever the dialog's return would still do has been done
    QVERIFY(!boxOutlivedWindow);
    QCOMPARE(calls, 0);
    // An answer given in a question still shown is honoured; a question gone with its window
    // was never answered.
    QCOMPARE(m_opened, withWindow ? QStringList{}
                                  : QStringList{QStringLiteral("https://dl.example/new.exe")});
    // The reply also carried a notice, but the check that would have shown it no longer exists, so
    // no bar may appear.
    if (!withWindow)
        QVERIFY(!form->findChild<QStatusBar *>(QStringLiteral("StatusBar")));
}

// --- the dialog ---

void TestUpdate::updateTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("questionStart");
    QTest::addColumn<QString>("questionEnd");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");

    QTest::newRow("ko") << "ko" << QString::fromUtf8("업데이트 정보가 있습니다.\r\r")
                        << QString::fromUtf8("\r\r다운로드 받으시겠습니까?")
                        << QString::fromUtf8("업데이트 가능") << QString::fromUtf8("예")
                        << QString::fromUtf8("아니오");
    QTest::newRow("ja")
        << "ja" << QString::fromUtf8("このプログラムがアップデートされました。\r\r")
        << QString::fromUtf8(
               "ダウンロード\u00B7実行することをお勧めします。\r\rダウンロードしますか。")
        << QString::fromUtf8("アップデート可") << QString::fromUtf8("はい")
        << QString::fromUtf8("いいえ");
    QTest::newRow("zh") << "zh" << QString::fromUtf8("该程序已更新。\r\r")
                        << QString::fromUtf8("\r\r您要下载吗\uFF1F") << QString::fromUtf8("可更新")
                        << QString::fromUtf8("是") << QString::fromUtf8("否");
    QTest::newRow("de, not in the text table")
        << "de"
        << "Dieses Programm ist aktualisiert worden.\r\r"
        << QString::fromUtf8("\r\rMöchten Sie es herunterladen?")
        << QString::fromUtf8("Update möglich") << "Ja"
        << "Nein";
    QTest::newRow("ru") << "ru" << QString::fromUtf8("Данная программа была обновлена.\r\r")
                        << QString::fromUtf8("\r\rВы хотите загрузить ее?")
                        << QString::fromUtf8("Обновление") << QString::fromUtf8("Да")
                        << QString::fromUtf8("Нет");
    QTest::newRow("it") << "it"
                        << QString::fromUtf8("È disponibile una nuova versione del programma.\r\r")
                        << "\r\rVuoi scaricare la nuova versione del programma?"
                        << "Aggiornabile" << QString::fromUtf8("Sì") << "No";
    QTest::newRow("fr") << "fr" << QString::fromUtf8("Ce programme a été mis à jour.\r\r")
                        << "\r\rVoulez-vous le télécharger?"
                        << "Maj dispo"
                        << "Oui"
                        << "Non";
    QTest::newRow("ar, not in the text table")
        << "ar" << QString::fromUtf8("تم تحديث هذا البرنامج.\r\r")
        << QString::fromUtf8("\r\rهل تريد تنزيلها\u061F") << QString::fromUtf8("تحديث متاح")
        << QString::fromUtf8("نعم") << QString::fromUtf8("لا");
    const QString english = "This program has been updated.\r\r";
    const QString englishEnd = "\r\rDo you want to download it?";
    QTest::newRow("en") << "en" << english << englishEnd << "Update available"
                        << "Yes"
                        << "No";
    QTest::newRow("unknown code") << "xx" << english << englishEnd << "Update available"
                                  << "Yes"
                                  << "No";
    // Language codes are matched with their case. DE is as unknown as xx and falls back to
    // English.
    QTest::newRow("known code in capitals") << "DE" << english << englishEnd << "Update available"
                                            << "Yes"
                                            << "No";
    QTest::newRow("empty") << "" << english << englishEnd << "Update available"
                           << "Yes"
                           << "No";
}

void TestUpdate::updateTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, questionStart);
    QFETCH(QString, questionEnd);
    QFETCH(QString, status);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    SetCurrentLanguage(language);

    const QString question = GetUpdateText(0);
    QVERIFY2(question.startsWith(questionStart), qPrintable(question));
    QVERIFY2(question.endsWith(questionEnd), qPrintable(question));
    // The question has three parts with a blank line between each, made of two carriage returns,
    // which gives four in all. Line feeds come in only when the dialog replaces them.
    QCOMPARE(question.count(QLatin1Char('\r')), 4);
    QVERIFY(!question.contains(QLatin1Char('\n')));
    QCOMPARE(GetUpdateText(1), status);
    QCOMPARE(GetUpdateText(2), yes);
    QCOMPARE(GetUpdateText(3), no);
    // Indexes outside 0 to 3 give an empty text on both sides of the range.
    QCOMPARE(GetUpdateText(4), QString());
    QCOMPARE(GetUpdateText(-1), QString());
}

// Expected positions for a dialog 300 pixels high. The scale is the dpi divided by 96, and the
// basic measures are 40 for the growth, 76 and 66 from the bottom for the line and the control,
// and 10 from the left.
void TestUpdate::dialogScaleAndGeometry_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("offset");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("growth");
    QTest::addColumn<int>("separatorFromBottom");
    QTest::addColumn<int>("controlFromBottom");
    QTest::addColumn<int>("left");

    QTest::newRow("96 dpi") << 96 << 0 << 1.0 << 40 << 76 << 66 << 10;
    QTest::newRow("144 dpi") << 144 << 0 << 1.5 << 60 << 114 << 99 << 15;
    // Shows how halves are rounded: 66 times 1.25 is 82.5 and becomes 83, and 10 times 1.25 is
    // 12.5 and becomes 13.
    QTest::newRow("120 dpi") << 120 << 0 << 1.25 << 50 << 95 << 83 << 13;
    // 100 divided by 96 is 1.0417 and is kept as 1.04. The growth is then 41.6, rounded to 42, and
    // the line sits 79.04, rounded to 79, from the bottom.
    QTest::newRow("100 dpi rounds the scale to hundredths")
        << 100 << 0 << 1.04 << 42 << 79 << 69 << 10;
    QTest::newRow("96 dpi, offset 10") << 96 << 10 << 1.0 << 30 << 66 << 56 << 10;
    // The offset is taken off before scaling: 40 less 20 is 20, times 1.5 gives 30, and 76 less 20
    // gives 84 in the same way. The distance from the left does not depend on it.
    QTest::newRow("144 dpi, offset 20") << 144 << 20 << 1.5 << 30 << 84 << 69 << 15;
}

void TestUpdate::dialogScaleAndGeometry()
{
    QFETCH(int, dpi);
    QFETCH(int, offset);
    QFETCH(double, scale);
    QFETCH(int, growth);
    QFETCH(int, separatorFromBottom);
    QFETCH(int, controlFromBottom);
    QFETCH(int, left);

    QCOMPARE(DialogScale(dpi), scale);
    const TUpdateDialogGeometry g = UpdateDialogGeometry(300, offset, DialogScale(dpi));
    QCOMPARE(g.Growth, growth);
    QCOMPARE(g.SeparatorTop, 300 - separatorFromBottom);
    QCOMPARE(g.ControlTop, 300 - controlFromBottom);
    QCOMPARE(g.ControlLeft, left);
}

// Any style that is not empty brings the separator line. Only hold adds the check box and only
// note adds the link, both matched with their case, so Hold and NOTE give the line alone.
void TestUpdate::dialogControls_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<bool>("checkBox");
    QTest::addColumn<bool>("label");

    QTest::newRow("no info") << R"({"update":"https://dl.example/new.exe"})" << false << false
                             << false;
    QTest::newRow("empty style") << HoldReply("") << false << false << false;
    QTest::newRow("hold") << HoldReply("hold") << true << true << false;
    QTest::newRow("note") << HoldReply("note", R"(,"url":"https:\/\/n.example\/why")") << true
                          << false << true;
    QTest::newRow("other style") << HoldReply("banner") << true << false << false;
    QTest::newRow("hold in capitals") << HoldReply("Hold") << true << false << false;
    QTest::newRow("note in capitals")
        << HoldReply("NOTE", R"(,"url":"https://n.example/")") << true << false << false;
}

// Shows one dialog per row and answers No. Title, texts, buttons and background are the same for
// every reply; the three added controls are compared only where the row expects them.
void TestUpdate::dialogControls()
{
    QFETCH(QString, reply);
    QFETCH(bool, separator);
    QFETCH(bool, checkBox);
    QFETCH(bool, label);

    DialogSeen seen;
    AnswerNextDialog(Answer::No, &seen);
    QVERIFY(!UpdateDialog(reply));
    QVERIFY(seen.Shown);

    QCOMPARE(seen.Icon, QMessageBox::Warning);
    QCOMPARE(seen.Title, QStringLiteral("Pictrail"));
    QCOMPARE(seen.Text, GetUpdateText(0).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    QCOMPARE(seen.YesText, QStringLiteral("Yes"));
    QCOMPARE(seen.NoText, QStringLiteral("No"));
    QVERIFY(seen.YesIsDefault);
    QVERIFY(seen.EscapeIsNo);
    QCOMPARE(seen.Background, QColor(Qt::white));
    QVERIFY(!(seen.Flags & Qt::WindowStaysOnTopHint));

    QCOMPARE(seen.SeparatorVisible, separator);
    QCOMPARE(seen.CheckVisible, checkBox);
    QCOMPARE(seen.LabelVisible, label);
    const int outerHeight = seen.Outer.height();
    const int outerWidth = seen.Outer.width();
    if (separator) {
        // Measured from the outer height. At scale 1 an outer height of 240 puts the line at 164,
        // one pixel high and as wide as the whole window.
        QCOMPARE(seen.Separator, QRect(0, outerHeight - ScaleValue(76, seen.Scale), outerWidth, 1));
        QCOMPARE(seen.SeparatorColor, QColor(0xCC, 0xCC, 0xCC));
        // The extra line lies in the added room, below the dialog's own controls.
        QVERIFY2(
            seen.Separator.top() >= seen.Size.height() - ScaleValue(40, seen.Scale),
            qPrintable(QStringLiteral("%1 %2").arg(seen.Separator.top()).arg(seen.Size.height())));
    }
    if (checkBox) {
        QCOMPARE(seen.Check.topLeft(),
                 QPoint(ScaleValue(10, seen.Scale), outerHeight - ScaleValue(66, seen.Scale)));
        QCOMPARE(seen.Check.width(), outerWidth);
        QVERIFY(seen.Check.bottom() < seen.Size.height());
        QCOMPARE(seen.CheckText, QStringLiteral("Don't remind me"));
        QVERIFY(!seen.CheckChecked);
    }
    if (label) {
        QCOMPARE(seen.Label.topLeft(),
                 QPoint(ScaleValue(10, seen.Scale), outerHeight - ScaleValue(66, seen.Scale)));
        QVERIFY(seen.Label.bottom() < seen.Size.height());
        QCOMPARE(seen.LabelText, QStringLiteral("Don't remind me"));
        // The reply has this link with escaped slashes, so the tip also shows that they were
        // decoded.
        QCOMPARE(seen.LabelTip, QStringLiteral("https://n.example/why"));
        QCOMPARE(seen.LabelColor, QColor(0, 0, 0xFF));
        QVERIFY(seen.LabelFont.underline());
        QVERIFY(!seen.LabelFont.bold());
        QVERIFY(!seen.LabelFont.italic());
        QCOMPARE(seen.LabelCursor, Qt::PointingHandCursor);
    }
}

void TestUpdate::dialogGrowsByOffset_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("offset 0") << 0;
    QTest::newRow("offset 12") << 12;
}

void TestUpdate::dialogGrowsByOffset()
{
    QFETCH(int, offset);
    DialogOffset = offset;

    DialogSeen plain;
    AnswerNextDialog(Answer::No, &plain);
    UpdateDialog(QString::fromUtf8(R"({"update":"https://dl.example/new.exe"})"));
    DialogSeen extra;
    AnswerNextDialog(Answer::No, &extra);
    UpdateDialog(HoldReply("hold"));

    QVERIFY(plain.Shown && extra.Shown);
    QCOMPARE(extra.Size.width(), plain.Size.width());
    QCOMPARE(extra.Size.height() - plain.Size.height(), ScaleValue(40 - offset, extra.Scale));
    const int outerHeight = extra.Outer.height();
    QCOMPARE(extra.Separator.top(), outerHeight - ScaleValue(76 - offset, extra.Scale));
    QCOMPARE(extra.Check.top(), outerHeight - ScaleValue(66 - offset, extra.Scale));
    // Below everything the plain dialog shows. (An offset moves the line down by as much as it
    // takes from the added room.)
    QVERIFY(extra.Separator.top() >= plain.Size.height());
    // An offset moves the check box towards the bottom edge by the same amount that it takes from
    // the added room, so it is required to fit inside the dialog only without one.
    if (offset == 0)
        QVERIFY(extra.Check.bottom() < extra.Size.height());
}

void TestUpdate::dialogAnswers_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << int(Answer::Yes) << true;
    QTest::newRow("no") << int(Answer::No) << false;
    QTest::newRow("escape") << int(Answer::Escape) << false;
    QTest::newRow("close box") << int(Answer::CloseBox) << false;
    QTest::newRow("enter takes the default") << int(Answer::Enter) << true;
}

// Only Yes, or Enter because Yes is the default button, counts as agreement. Escape and closing
// the window both mean No. Opening the link is left to the caller of UpdateDialog().
void TestUpdate::dialogAnswers()
{
    QFETCH(int, how);
    QFETCH(bool, expected);
    DialogSeen seen;
    AnswerNextDialog(Answer(how), &seen);
    QCOMPARE(UpdateDialog(HoldReply("note")), expected);
    QVERIFY(seen.Shown);
    QVERIFY(m_opened.isEmpty()); // the dialog itself opens nothing
}

void TestUpdate::dialogButtonsFollowLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::newRow("ko") << "ko" << QString::fromUtf8("예") << QString::fromUtf8("아니오");
    QTest::newRow("de") << "de"
                        << "Ja"
                        << "Nein";
    QTest::newRow("fr") << "fr"
                        << "Oui"
                        << "Non";
}

void TestUpdate::dialogButtonsFollowLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    SetCurrentLanguage(language);
    DialogSeen seen;
    AnswerNextDialog(Answer::No, &seen);
    // An empty reply still brings up the plain question, which is enough to read the texts in the
    // chosen language.
    UpdateDialog(QString());
    QCOMPARE(seen.YesText, yes);
    QCOMPARE(seen.NoText, no);
    QCOMPARE(seen.Text, GetUpdateText(0).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

// The word is looked for anywhere in the flag text and with its case, so it may stand among
// others, but capitals do not count.
void TestUpdate::stayOnTop_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("withForm");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("stayontop") << "stayontop" << false << true;
    QTest::newRow("among other text") << "modal,stayontop,x" << false << true;
    QTest::newRow("with the main window shown") << "stayontop" << true << true;
    QTest::newRow("capitals") << "STAYONTOP" << false << false;
    QTest::newRow("other flag") << "modal" << false << false;
}

void TestUpdate::stayOnTop()
{
    QFETCH(QString, flag);
    QFETCH(bool, withForm);
    QFETCH(bool, onTop);
    QWidget *form = withForm ? MakeForm() : nullptr;
    SetMainForm(form);

    DialogSeen seen;
    AnswerNextDialog(Answer::No, &seen);
    UpdateDialog(QString::fromUtf8(R"({"update":"https://u/","info":{"flag":"%1"}})").arg(flag));
    QVERIFY(seen.Shown);
    QCOMPARE(bool(seen.Flags & Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(seen.Parent, form); // owned by the main window only while that is shown
    // This reply has info but no style, and it is the style that brings the line.
    QCOMPARE(seen.SeparatorVisible, false);
}

// Counts the requests at the server over three dialogs. The acknowledgement depends on the check
// box alone and not on the button that closes the dialog.
void TestUpdate::holdAcknowledgement()
{
    TestHttpsServer server;
    UseUpdateHost(server.hostAndPort());

    // Left unticked: nothing is sent, whatever the answer.
    AnswerNextDialog(Answer::Yes);
    QVERIFY(UpdateDialog(HoldReply("hold")));
    // Ticked, then No: the acknowledgement goes out all the same.
    AnswerNextDialog(Answer::TickThenNo);
    QVERIFY(!UpdateDialog(HoldReply("hold")));
    // The request is sent without holding up the dialog's return, so the count is waited for. The
    // extra 200 ms then show that nothing more follows, neither a repeat nor a late request from
    // the unticked dialog.
    QTRY_COMPARE(server.Requests.size(), 1);
    QTest::qWait(200);
    QCOMPARE(server.Requests.size(), 1);
    QCOMPARE(server.Requests.first().header("User-Command"), QByteArray("hold"));
    QVERIFY(!server.Requests.first().has("User-Union"));

    // Ticked, then Yes.
    AnswerNextDialog(Answer::TickThenYes);
    QVERIFY(UpdateDialog(HoldReply("hold")));
    QTRY_COMPARE(server.Requests.size(), 2);
    QCOMPARE(server.Requests.last().header("User-Command"), QByteArray("hold"));
}

void TestUpdate::noteLinkClick_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("web link") << "https://n.example/why" << QStringList{"https://n.example/why"};
    // The scheme is compared without regard to case, but the link is opened exactly as it was
    // written.
    QTest::newRow("upper-case scheme") << "HTTP://N.EXAMPLE/" << QStringList{"HTTP://N.EXAMPLE/"};
    QTest::newRow("file link") << "file:///etc/passwd" << QStringList{};
    // Four backslashes in the source make two in the JSON text, which stand for a single one in
    // the path.
    QTest::newRow("program path") << "C:\\\\Windows\\\\calc.exe" << QStringList{};
    QTest::newRow("no url") << "" << QStringList{};
}

// Clicks the link inside the open question. Web links are opened and others ignored, and in both
// cases the question stays until it is answered.
void TestUpdate::noteLinkClick()
{
    QFETCH(QString, url);
    QFETCH(QStringList, opened);

    bool stillOpenAfterClick = false;
    SetUpdateDialogHook([&](QMessageBox *Box) {
        QTimer::singleShot(0, Box, [&, Box] {
            auto *label = Box->findChild<QLabel *>(UpdateLinkLabelName);
            if (label && label->isVisible())
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, label->height() / 2));
            // Read before the button is pressed, since that closes the dialog in any case.
            stillOpenAfterClick = Box->isVisible();
            Box->button(QMessageBox::No)->click();
        });
    });
    QVERIFY(!UpdateDialog(HoldReply("note", QString::fromUtf8(R"(,"url":"%1")").arg(url))));
    QVERIFY(stillOpenAfterClick);
    QCOMPARE(m_opened, opened);
}

// --- the notice bar ---

void TestUpdate::noticeBarCreatedOnce()
{
    QWidget *form = MakeForm();
    SetMainForm(form);
    QWidget *content = form->findChild<QLabel *>();

    ShowUpdateNotice(QStringLiteral("https://n.example/first"));
    auto *bar = qobject_cast<TUpdateStatusBar *>(
        form->findChild<QStatusBar *>(QStringLiteral("StatusBar"), Qt::FindDirectChildrenOnly));
    QVERIFY(bar);
    QCOMPARE(form->size(), QSize(429, 483 + 28));
    // The layout places the bar when its events are handled, so the position is waited for.
    QTRY_COMPARE(bar->geometry(), QRect(0, 483, 429, 28));
    QCOMPARE(content->height(), 483); // the controls above keep their room
    QVERIFY(bar->isVisible());
    QVERIFY(bar->font().bold());
    QCOMPARE(bar->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    QCOMPARE(bar->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(bar->toolTip(), QStringLiteral("https://n.example/first"));
    QCOMPARE(bar->panel().Text, QStringLiteral("Update available"));

    // The text is looked up again for each notice, so a bar made in English changes with the
    // language.
    SetCurrentLanguage(QStringLiteral("ko"));
    ShowUpdateNotice(QStringLiteral("https://n.example/second"));
    QCOMPARE(form->findChildren<QStatusBar *>().size(), 1);
    QCOMPARE(form->findChild<QStatusBar *>(QStringLiteral("StatusBar")), bar);
    QCOMPARE(form->size(), QSize(429, 483 + 28)); // grown once only
    QCOMPARE(bar->toolTip(), QStringLiteral("https://n.example/second"));
    QCOMPARE(bar->panel().Text, QString::fromUtf8("업데이트 가능"));

    // A click opens the link of the latest notice, not the one that the bar was made with.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
    QCOMPARE(m_opened, QStringList{"https://n.example/second"});
}

// Renders the bar to an image and sorts its pixels, which checks the drawing itself and not just
// the properties that are set on the bar.
void TestUpdate::noticeBarDrawing()
{
    QWidget *form = MakeForm();
    SetMainForm(form);
    ShowUpdateNotice(QStringLiteral("https://n.example/"));
    auto *bar = form->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
    QVERIFY(bar);

    const QImage image = bar->grab().toImage();
    const QColor background = bar->palette().color(bar->backgroundRole());
    int red = 0;
    int other = 0;
    QRect redArea;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(0xFF, 0, 0)) {
                ++red;
                redArea |= QRect(x, y, 1, 1);
            } else if (c != background && !(c.green() == c.blue() && c.red() >= c.green())) {
                ++other; // neither background, nor red text, nor its blend into the background
            }
        }
    }
    // Makes sure that text was drawn at all; without red pixels the area measured below would be
    // empty.
    QVERIFY2(red > 20, qPrintable(QString::number(red)));
    QCOMPARE(other, 0);
    // One line of text, centred both ways.
    const QPoint middle = redArea.center();
    // The shapes of the letters are not symmetrical, so the middle of the red area may be up to 3
    // pixels off the middle of the bar.
    QVERIFY2(qAbs(middle.x() - image.width() / 2) <= 3 &&
                 qAbs(middle.y() - image.height() / 2) <= 3,
             qPrintable(QStringLiteral("%1,%2 in %3x%4")
                            .arg(middle.x())
                            .arg(middle.y())
                            .arg(image.width())
                            .arg(image.height())));
}

// Without a main window a notice does nothing: it does not pick some other window that happens to
// exist. The last call has no result to compare and only has to return.
void TestUpdate::noticeWithoutMainForm()
{
    QWidget unrelated;
    unrelated.setFixedSize(100, 100);
    SetMainForm(nullptr);
    ShowUpdateNotice(QStringLiteral("https://n.example/"));
    QVERIFY(!unrelated.findChild<QStatusBar *>());
    QCOMPARE(unrelated.size(), QSize(100, 100));

    // A main window that is gone counts as none.
    auto *form = new QWidget;
    SetMainForm(form);
    delete form;
    // The main window is not owned by whoever remembers it, so deleting it must be noticed and a
    // null pointer given back.
    QCOMPARE(MainForm(), nullptr);
    ShowUpdateNotice(QStringLiteral("https://n.example/"));
}

// The handler takes the link from the tool tip of the object it is given, but only if that is a
// status bar. A label with a valid link and a null pointer are both ignored, while a plain
// QStatusBar is enough.
void TestUpdate::statusClickIgnoresOtherObjects()
{
    QLabel label;
    label.setToolTip(QStringLiteral("https://n.example/"));
    TUpdateHelper::StatusClick(&label);
    TUpdateHelper::StatusClick(nullptr);
    QVERIFY(m_opened.isEmpty());

    QStatusBar bar;
    bar.setToolTip(QStringLiteral("https://n.example/bar"));
    TUpdateHelper::StatusClick(&bar);
    QCOMPARE(m_opened, QStringList{"https://n.example/bar"});
}

PICTRAIL_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
