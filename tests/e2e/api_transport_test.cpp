// The control API's transport with raw sockets against an ApiServer on this test's event
// loop (the link in virtual mode, so every setting is taken): pipelined requests, connections
// closed when asked, refusals as JSON, idle connections that give way, the token, the events,
// and HTTPS and WSS with a certificate made by openssl and its key in each form.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <map>
#include <sys/stat.h>

#include "api/ControlApi.h"
#include "http/ApiServer.h"
#include "model/SettingTable.h"
#include "session/Session.h"
#include "tests/support/BoxStates.h"
#include "tests/e2e/api_client.h"
#include "tests/support/TestApp.h"

namespace dpx::test {
namespace {

const Setting& Parallax() { return *FindSetting("sys_adj3d_para"); }

class TestHost final : public api::Host {
public:
    std::string Name() const override { return "service"; }
    void ShowSettings() override {}
    std::string Device() const override { return "/dev/null"; }
    std::string PortKind() const override { return "device"; }
};

// Runs the event loop until `done` or `ms` passed; whether `done` came.
template <class Done>
bool WaitUntil(Done done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct RawAnswer {
    int status = 0;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// The answers in `bytes`, each framed by its Content-Length (none after a HEAD's).
std::vector<RawAnswer> Answers(QByteArray bytes, const std::vector<bool>& head_only = {}) {
    std::vector<RawAnswer> out;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0) break;
        RawAnswer a;
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        a.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            a.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const bool head = out.size() < head_only.size() && head_only[out.size()];
        const qsizetype length = head ? 0 : a.headers["content-length"].toLongLong();
        a.body = bytes.mid(end + 4, length);
        bytes = bytes.mid(end + 4 + length);
        out.push_back(a);
    }
    return out;
}

// One connection: writes `bytes` at once and collects what comes back until the server
// closes it, or `answers` answers came, or 10 s passed.
struct Exchange {
    QByteArray received;
    bool closed = false;
};
Exchange Talk(quint16 port, const QByteArray& bytes, QTcpSocket* socket = nullptr, std::size_t answers = 0) {
    QTcpSocket own;
    QTcpSocket& s = socket ? *socket : own;
    Exchange e;
    QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { e.received += s.readAll(); });
    QObject::connect(&s, &QTcpSocket::disconnected, &s, [&] { e.closed = true; });
    if (s.state() != QAbstractSocket::ConnectedState) s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(WaitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    s.write(bytes);
    WaitUntil([&] { return e.closed || (answers > 0 && Answers(e.received).size() >= answers); });
    e.received += s.readAll();
    QObject::disconnect(&s, nullptr, &s, nullptr);
    return e;
}

QByteArray Get(const QByteArray& path, const QByteArray& headers = {}) {
    return "GET /api/v1" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}
QByteArray Put(int parallax, const QByteArray& headers = {}) {
    const QByteArray body = "{\"" + QByteArray(Parallax().key) + "\":" + QByteArray::number(parallax) + "}";
    return "PUT /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + headers + "\r\n" + body;
}

class ApiTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(dir_.ok());
        link_.SetVirtualMode(1);
        server_.on_warning = [this](const std::string& text) { warnings_.push_back(text); };
    }
    void Listen(const std::string& where = "127.0.0.1:0") {
        std::string why;
        ASSERT_TRUE(server_.Listen(where, &why)) << why;
        port_ = static_cast<quint16>(QUrl(QString::fromStdString(server_.Url())).port());
        QFile document(QStringLiteral(":/dpx20remote/openapi.json"));
        ASSERT_TRUE(document.open(QIODevice::ReadOnly));
        document_ = std::make_unique<OpenApi>(document.readAll());
    }
    // Every answer one JSON object as the document describes it.
    void ExpectDocumented(const RawAnswer& a, const QString& method, const QString& path) {
        const QString why = document_->CheckAnswer(method, path, a.status, a.body);
        EXPECT_TRUE(why.isEmpty()) << method.toStdString() << " " << path.toStdString() << ": " << why.toStdString();
    }

    TemporaryCurrentDir dir_;
    RS232c_bios link_;
    TestHost host_;
    Session session_{link_};
    api::ControlApi api_{session_, host_};
    api::ApiServer server_{api_};
    std::vector<std::string> warnings_;
    quint16 port_ = 0;
    std::unique_ptr<OpenApi> document_;
};

// Pipelined requests are answered in order; a request after "Connection: close" is neither
// answered nor run; HTTP/1.0 ends with its answer; HEAD has the head of GET.
TEST_F(ApiTransportTest, PipelinedRequestsAreAnsweredInOrderAndCloseEndsTheStream) {
    Listen();
    session_.Record() = Converting();
    session_.Record().*Parallax().field = 1;
    session_.Publish(Source::kPanel);  // as the panel tells what its handler changed
    const Exchange e = Talk(port_, Get("/state") + Put(5) + Get("/state", "Connection: close\r\n") + Put(7));
    EXPECT_TRUE(e.closed);
    const std::vector<RawAnswer> answers = Answers(e.received);
    ASSERT_EQ(answers.size(), 3u) << e.received.data();
    for (const RawAnswer& a : answers) EXPECT_EQ(a.status, 200) << a.body.data();
    EXPECT_EQ(QJsonDocument::fromJson(answers[0].body)["settings"][Parallax().key]["value"].toInt(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(answers[2].body)["settings"][Parallax().key]["value"].toInt(), 5);
    EXPECT_EQ(answers[2].headers.at("connection"), "close");
    EXPECT_EQ(session_.Record().*Parallax().field, 5);  // the PUT after the close never ran
    ExpectDocumented(answers[1], "PUT", "/settings");

    const Exchange old = Talk(port_, "GET /api/v1/health HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(old.closed);
    ASSERT_EQ(Answers(old.received).size(), 1u);
    ExpectDocumented(Answers(old.received)[0], "GET", "/health");

    const Exchange head = Talk(port_, "HEAD /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + Get("/health", "Connection: close\r\n"));
    const std::vector<RawAnswer> two = Answers(head.received, {true});
    ASSERT_EQ(two.size(), 2u) << head.received.data();
    EXPECT_EQ(two[0].status, 200);
    EXPECT_GT(two[0].headers.at("content-length").toInt(), 0);
    EXPECT_TRUE(two[0].body.isEmpty());
    EXPECT_EQ(two[1].status, 200);
}

// What cannot be read, or is not taken, is answered with one JSON object of the documented
// shape; a stream that cannot be followed is closed after it.
TEST_F(ApiTransportTest, RefusalsAreOneJsonObjectWithTheirStatus) {
    Listen();
    const QByteArray close = "Connection: close\r\n";
    struct Case {
        QByteArray bytes;
        int status;
        QByteArray allow;  // the Allow header of a 405
    };
    const Case cases[] = {
        {"DELETE /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n", 405, "GET, HEAD"},
        {"POST /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n", 405, "GET, HEAD"},
        {"GET /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n", 405, "PUT"},
        {"PUT /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, {}},
        {"PUT /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: 2\r\n\r\n{}", 400, {}},
        {"PUT /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(static_cast<qulonglong>(api::kBodyLimit + 1)) + "\r\n\r\n", 413, {}},
        {"GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + QByteArray(api::ApiServer::kHeadLimit, 'x') + "\r\n\r\n", 431, {}},
        {"GET /api/v1/state HTTP/2.0\r\n\r\n", 505, {}},
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400, {}},
        {"hello\r\n\r\n", 400, {}},
        {"PUT /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n" + close + "\r\n{", 400, {}},
        {"GET /api/v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n" + close + "\r\n", 404, {}},
        {"GET /api/v1/state HTTP/1.1\r\n\r\n", 400, {}},
        {"GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400, {}},
    };
    for (const Case& c : cases) {
        const Exchange e = Talk(port_, c.bytes);
        EXPECT_TRUE(e.closed) << c.bytes.left(60).data();
        const std::vector<RawAnswer> answers = Answers(e.received);
        ASSERT_EQ(answers.size(), 1u) << c.bytes.left(60).data() << " -> " << e.received.data();
        EXPECT_EQ(answers[0].status, c.status) << c.bytes.left(60).data() << " -> " << answers[0].body.data();
        EXPECT_EQ(answers[0].headers.count("allow") ? answers[0].headers.at("allow") : QByteArray(), c.allow);
        const QString why = document_->CheckSchema(QStringLiteral("Answer"), QJsonDocument::fromJson(answers[0].body).object());
        EXPECT_TRUE(why.isEmpty()) << answers[0].body.data() << ": " << why.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(answers[0].body)["error"].toString().isEmpty());
    }
}

// Connections that sent nothing neither lock others out nor stay; a peer's connections that
// were answered are capped, and one more is told so.
TEST_F(ApiTransportTest, IdleConnectionsGiveWayAndAFullPeerIsAnswered503) {
    Listen();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < api::ApiServer::kMaxConnections + 6; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port_);
    }
    // Each reached the server, which kept the newest.
    ASSERT_TRUE(WaitUntil([&] {
        return server_.Connections() == api::ApiServer::kMaxPerPeer &&
               std::none_of(idle.begin(), idle.end(), [](const auto& s) { return s->state() == QAbstractSocket::ConnectingState; });
    }));
    const Exchange served = Talk(port_, Get("/state", "Connection: close\r\n"));
    ASSERT_EQ(Answers(served.received).size(), 1u);
    EXPECT_EQ(Answers(served.received)[0].status, 200);
    EXPECT_LE(server_.Connections(), api::ApiServer::kMaxPerPeer);
    // The idle ones that kept a place are closed once their time is up.
    EXPECT_TRUE(WaitUntil([&] { return server_.Connections() == 0; }, api::ApiServer::kFirstRequestMs + 5000));
    idle.clear();

    // The page's files and /health earn no kept place: a request of the API finds one.
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    for (int i = 0; i < api::ApiServer::kMaxPerPeer; ++i) {
        kept.push_back(std::make_unique<QTcpSocket>());
        const Exchange e = Talk(port_, Get("/health"), kept.back().get(), 1);
        ASSERT_EQ(Answers(e.received).size(), 1u) << i;
    }
    const Exchange room = Talk(port_, Get("/state", "Connection: close\r\n"));
    ASSERT_EQ(Answers(room.received).size(), 1u);
    EXPECT_EQ(Answers(room.received)[0].status, 200);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const auto& s) { return s->state() != QAbstractSocket::ConnectedState; }), 1);
    kept.clear();
    ASSERT_TRUE(WaitUntil([&] { return server_.Connections() == 0; }));

    // Connections that asked the API keep their places; one more from that address is told so.
    for (int i = 0; i < api::ApiServer::kMaxPerPeer; ++i) {
        kept.push_back(std::make_unique<QTcpSocket>());
        const Exchange e = Talk(port_, Get("/state"), kept.back().get(), 1);
        ASSERT_EQ(Answers(e.received).size(), 1u) << i;
    }
    const Exchange busy = Talk(port_, Get("/health"));
    EXPECT_TRUE(busy.closed);
    std::vector<RawAnswer> refused = Answers(busy.received);
    ASSERT_EQ(refused.size(), 1u) << busy.received.data();
    EXPECT_EQ(refused[0].status, 503);
    EXPECT_EQ(refused[0].headers["retry-after"], "1");
    EXPECT_EQ(QJsonDocument::fromJson(refused[0].body)["result"].toString(), "busy");
    ExpectDocumented(refused[0], "GET", "/health");
}

// A client that pipelines requests and never reads costs the server at most its limit of unsent
// answers (and one answer more): the connection reads nothing meanwhile, others are served, and
// once the client reads, every answer comes in order.
TEST_F(ApiTransportTest, AClientThatDoesNotReadCostsABoundedBacklog) {
    Listen();
    QTcpSocket client;
    client.setReadBufferSize(4096);  // what the system buffers beyond this stays in the system
    client.connectToHost(QHostAddress::LocalHost, port_);
    ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    const qint64 document = static_cast<qint64>(QFile(QStringLiteral(":/dpx20remote/openapi.json")).size());
    const int count = static_cast<int>(40 * 1024 * 1024 / document);  // well beyond the system's buffers
    for (int i = 0; i < count; ++i) client.write(Get("/openapi.json"));
    qint64 highest = 0;
    WaitUntil([&] {
        highest = std::max(highest, server_.Unsent());
        return false;
    }, 1500);
    EXPECT_GT(highest, 0);  // the system's buffers filled: the server held answers itself
    EXPECT_LE(highest, api::ApiServer::kWriteBacklogLimit + document + 1024);
    const Exchange other = Talk(port_, Get("/health", "Connection: close\r\n"));
    ASSERT_EQ(Answers(other.received).size(), 1u);
    EXPECT_EQ(Answers(other.received)[0].status, 200);

    // The answers as they come: each a head and a body of its Content-Length.
    client.setReadBufferSize(0);
    QByteArray pending;
    int answered = 0;
    bool in_order = true;
    WaitUntil([&] {
        pending += client.readAll();
        for (;;) {
            const qsizetype end = pending.indexOf("\r\n\r\n");
            if (end < 0) break;
            const QByteArray head = pending.left(end);
            const qsizetype at = head.toLower().indexOf("content-length: ");
            const qsizetype length = head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            if (pending.size() < end + 4 + length) break;
            in_order = in_order && head.startsWith("HTTP/1.1 200") && length == document;
            pending.remove(0, end + 4 + length);
            ++answered;
        }
        return answered == count;
    }, 60000);
    EXPECT_EQ(answered, count);
    EXPECT_TRUE(in_order);
}

// A client that never reads what it asked for is cut once its answers have waited past the
// time allowed, and what the server held for it is let go.
TEST_F(ApiTransportTest, AClientThatNeverReadsIsCutAndItsBacklogLetGo) {
    server_.SetStuckMs(300);
    Listen();
    QTcpSocket client;
    client.setReadBufferSize(4096);
    bool closed = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&] { closed = true; });
    client.connectToHost(QHostAddress::LocalHost, port_);
    ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    for (int i = 0; i < 2000; ++i) client.write(Get("/openapi.json"));
    ASSERT_TRUE(WaitUntil([&] { return server_.Unsent() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return server_.Connections() == 0; }, 5000)) << server_.Connections();
    EXPECT_EQ(server_.Unsent(), 0);
    // The client finds its connection ended once it reads.
    client.setReadBufferSize(0);
    EXPECT_TRUE(WaitUntil([&] {
        client.readAll();
        return closed || client.state() != QAbstractSocket::ConnectedState;
    }));
}

// Beyond loopback: the token file is the user's alone and written anew when others could read
// it; a connection without the token is answered 401 and closed and keeps no place; health
// needs no token from this computer; a token replaced meanwhile is taken at once.
TEST_F(ApiTransportTest, TheTokenGuardsPlacesAndIsReplacedWhileServing) {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    const QString file = QString::fromStdString(api::TokenFile());
    std::string why;
    const std::string first = api::LoadOrMakeToken(&why);
    ASSERT_FALSE(first.empty()) << why;
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    Listen("0.0.0.0:0");
    const QByteArray token = QByteArray::fromStdString(api::LoadOrMakeToken(&why));
    EXPECT_NE(token.toStdString(), first);  // the readable one was no secret
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(warnings_.size(), 2u);  // the token file replaced; the token in clear text
    EXPECT_NE(warnings_[1].find("clear"), std::string::npos);

    const QByteArray bearer = "Authorization: Bearer " + token + "\r\n";
    // The subprotocol carries a WebSocket handshake's token, not that of a request naming an upgrade.
    const Exchange smuggled = Talk(port_, Put(3, "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Protocol: dpx20remote, bearer." + token + "\r\n"));
    ASSERT_EQ(Answers(smuggled.received).size(), 1u);
    EXPECT_EQ(Answers(smuggled.received)[0].status, 401);
    const Exchange without = Talk(port_, Get("/state") + Get("/state", bearer));
    EXPECT_TRUE(without.closed);
    ASSERT_EQ(Answers(without.received).size(), 1u);
    EXPECT_EQ(Answers(without.received)[0].status, 401);
    EXPECT_EQ(Answers(Talk(port_, Get("/health", "Connection: close\r\n")).received)[0].status, 200);

    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < api::ApiServer::kMaxPerPeer; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, port_);
    }
    for (int i = 0; i < api::ApiServer::kMaxPerPeer; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        const Exchange e = Talk(port_, Get("/state", bearer), socket.get(), 1);
        ASSERT_EQ(Answers(e.received).size(), 1u) << i;
        EXPECT_EQ(Answers(e.received)[0].status, 200);
        held.push_back(std::move(socket));
    }

    const QByteArray renewed = QByteArray::fromStdString(api::MakeNewToken(&why));
    ASSERT_FALSE(renewed.isEmpty()) << why;
    held.clear();  // the places above are given back
    ASSERT_TRUE(WaitUntil([&] { return server_.Connections() == 0; }));
    EXPECT_EQ(Answers(Talk(port_, Get("/state", bearer + "Connection: close\r\n")).received)[0].status, 401);
    EXPECT_EQ(Answers(Talk(port_, Get("/state", "Authorization: Bearer " + renewed + "\r\nConnection: close\r\n")).received)[0].status, 200);
    // A token file that others may read is noticed while serving: it holds a new token at once.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_EQ(Answers(Talk(port_, Get("/state", "Authorization: Bearer " + renewed + "\r\nConnection: close\r\n")).received)[0].status, 401);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    qunsetenv("XDG_CONFIG_HOME");
}

// The web page at / and its files, and every answer with the headers that keep a browser to the
// page's own files and requests; a request of the page's own origin is let in, another's not.
TEST_F(ApiTransportTest, ServesThePageWithItsSecurityHeaders) {
    Listen();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\nConnection: close\r\n";
    const QByteArray json = "application/json";
    struct Case {
        QByteArray request;
        int status;
        QByteArray type;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n" + host + "\r\n", 200, "text/html; charset=utf-8"},
        {"GET /main.js HTTP/1.1\r\n" + host + "\r\n", 200, "text/javascript; charset=utf-8"},
        {"GET /style.css HTTP/1.1\r\n" + host + "\r\n", 200, "text/css; charset=utf-8"},
        {"PUT / HTTP/1.1\r\nContent-Length: 0\r\n" + host + "\r\n", 405, json},
        {"GET /nothing.js HTTP/1.1\r\n" + host + "\r\n", 404, json},
        {"GET /../openapi.json HTTP/1.1\r\n" + host + "\r\n", 404, json},
        {"GET /api/v1/state HTTP/1.1\r\nOrigin: http://127.0.0.1:" + QByteArray::number(port_) + "\r\n" + host + "\r\n", 200, json},
        {"GET /api/v1/state HTTP/1.1\r\nOrigin: http://elsewhere.example\r\n" + host + "\r\n", 403, json},
    };
    for (const Case& c : cases) {
        const std::vector<RawAnswer> answers = Answers(Talk(port_, c.request).received);
        ASSERT_EQ(answers.size(), 1u) << c.request.data();
        const RawAnswer& a = answers[0];
        EXPECT_EQ(a.status, c.status) << c.request.data() << a.body.data();
        EXPECT_EQ(a.headers.at("content-type"), c.type) << c.request.data();
        EXPECT_EQ(a.headers.at("x-content-type-options"), "nosniff");
        const QByteArray policy = a.headers.at("content-security-policy");
        for (const char* part : {"default-src 'self'", "frame-ancestors 'none'"}) EXPECT_TRUE(policy.contains(part)) << policy.data();
        EXPECT_FALSE(policy.contains("unsafe")) << policy.data();
        EXPECT_FALSE(a.body.isEmpty());
    }
}

// Every event names its source and time; a refused request is told as a failure; a burst of
// one setting reaches a client at most kSettingEventsPerSecond times a second, ending with
// the latest value.
TEST_F(ApiTransportTest, EventsAreCompleteAndBurstsOfOneSettingAreCoalesced) {
    Listen();
    EventClient events(QString::fromStdString(server_.Url()));
    ASSERT_TRUE(events.WaitFor(1));
    for (const char* field : {"source", "time"}) EXPECT_TRUE(events.Events()[0].contains(field)) << field;

    EXPECT_EQ(Http(QString::fromStdString(server_.Url()) + "/settings", "PUT", "{\"no_such_key\":1}").status, 400);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.Events()[1]["event"].toString(), "failure");
    EXPECT_EQ(events.Events()[1]["status"].toInt(), 400);

    const int high = Parallax().Range().high;
    const int first = session_.Record().*Parallax().field;
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 1000; ++i) {
        session_.Record().*Parallax().field = i % (high + 1);
        api_.Notify(Source::kPanel);
    }
    const int last = 999 % (high + 1);
    const auto has_last = [&] {
        const QJsonObject& e = events.Events().back();
        return e["event"].toString() == "setting" && e["value"].toInt() == last;
    };
    ASSERT_TRUE(WaitUntil(has_last));
    const qint64 elapsed = burst.elapsed();
    const std::vector<QJsonObject> received(events.Events().begin() + 2, events.Events().end());
    // One at once, then at most one per gap while the burst and its last delivery lasted.
    EXPECT_LE(static_cast<qint64>(received.size()), 2 + elapsed * api::ApiServer::kSettingEventsPerSecond / 1000);
    EXPECT_EQ(received.front()["previous"].toInt(), first);
    for (std::size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i]["previous"].toInt(), received[i - 1]["value"].toInt()) << i;
}

// Runs openssl with `arguments` in the current folder; its error output when it fails.
std::string Openssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (openssl.waitForFinished(60000) && openssl.exitCode() == 0) return {};
    return "openssl " + arguments.join(' ').toStdString() + ": " + openssl.readAllStandardError().toStdString();
}

// HTTPS and WSS with a certificate made here, its key in each form openssl writes: a request
// and the first event go through. PKCS#12 files hold certificate and key without a passphrase;
// openssl's -legacy one encrypts with RC2, which OpenSSL 3 keeps in its legacy provider.
TEST_F(ApiTransportTest, ServesHttpsAndWssWithEachKindOfKey) {
    const QString subject = QStringLiteral("/CN=127.0.0.1");
    const QString names = QStringLiteral("subjectAltName=IP:127.0.0.1");
    const std::vector<QStringList> make = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", subject, "-addext", names,
         "-keyout", "rsa.pem", "-out", "rsa-cert.pem"},
        {"rsa", "-in", "rsa.pem", "-traditional", "-out", "rsa-traditional.pem"},
        {"ecparam", "-genkey", "-name", "prime256v1", "-noout", "-out", "ec.pem"},
        {"req", "-x509", "-key", "ec.pem", "-days", "1", "-subj", subject, "-addext", names, "-out", "ec-cert.pem"},
        {"pkcs12", "-export", "-in", "rsa-cert.pem", "-inkey", "rsa.pem", "-passout", "pass:", "-out", "default.p12"},
        {"pkcs12", "-export", "-legacy", "-in", "rsa-cert.pem", "-inkey", "rsa.pem", "-passout", "pass:", "-out",
         "legacy.p12"},
        {"pkcs12", "-export", "-in", "rsa-cert.pem", "-inkey", "rsa.pem", "-keypbe", "NONE", "-certpbe", "NONE",
         "-nomac", "-passout", "pass:", "-out", "plain.p12"},
    };
    for (const QStringList& arguments : make) ASSERT_EQ(Openssl(arguments), "");
    const struct {
        const char* cert;
        const char* key;  // empty: a PKCS#12 file
        const char* first_line;
    } cases[] = {
        {"rsa-cert.pem", "rsa.pem", "-----BEGIN PRIVATE KEY-----"},
        {"rsa-cert.pem", "rsa-traditional.pem", "-----BEGIN RSA PRIVATE KEY-----"},
        {"ec-cert.pem", "ec.pem", "-----BEGIN EC PRIVATE KEY-----"},
        {"default.p12", "", ""},
        {"legacy.p12", "", ""},
        {"plain.p12", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.key);
        if (*c.key) {
            QFile key(QString::fromLatin1(c.key));
            ASSERT_TRUE(key.open(QIODevice::ReadOnly));
            ASSERT_EQ(key.readLine().trimmed().toStdString(), c.first_line);  // the form this case is about
        }
        server_.SetTls(c.cert, c.key);
        Listen();
        const QString url = QString::fromStdString(server_.Url());
        ASSERT_TRUE(url.startsWith("https://")) << url.toStdString();

        // Plain HTTP on this port: told so in plain text, and closed.
        const Exchange plain = Talk(port_, Get("/state"));
        ASSERT_EQ(Answers(plain.received).size(), 1u) << plain.received.toStdString();
        const RawAnswer told = Answers(plain.received)[0];
        EXPECT_EQ(told.status, 400);
        EXPECT_TRUE(told.headers.at("content-type").startsWith("text/plain"));
        EXPECT_EQ(told.body, "This port speaks HTTPS: use " + url.toUtf8() + "\n");
        EXPECT_TRUE(plain.closed);

        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(QSslCertificate::fromPath(QString::fromLatin1(*c.key ? c.cert : "rsa-cert.pem")));
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url + "/state")};
        request.setSslConfiguration(trust);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

        QWebSocket socket;
        socket.setSslConfiguration(trust);
        QString first;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) { first = text; });
        socket.open(QUrl(QString(url).replace("https://", "wss://") + "/events"));
        ASSERT_TRUE(WaitUntil([&] { return !first.isEmpty(); })) << socket.errorString().toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(first.toUtf8())["event"].toString(), "state");
        socket.close();
    }
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

// What an event client sends is held to the protocol: an unmasked frame, a reserved bit, a
// continuation of nothing or a frame too big ends the connection with its close code; a ping is
// answered with its payload; a close is answered and ends it.
TEST_F(ApiTransportTest, AnEventClientsFramesAreHeldToTheProtocol) {
    Listen();
    const auto frame = [](int first, const QByteArray& payload, bool masked = true) {
        QByteArray out(1, static_cast<char>(first));
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        const char masked_bit = masked ? static_cast<char>(0x80) : 0;
        if (payload.size() < 126) {
            out += static_cast<char>(masked_bit | payload.size());
        } else {
            out += static_cast<char>(masked_bit | 126);
            out += static_cast<char>(payload.size() >> 8);
            out += static_cast<char>(payload.size() & 0xFF);
        }
        if (!masked) return out + payload;
        out += QByteArray(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
        return out;
    };
    const QByteArray upgrade = Get("/events",
                                   "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n");
    struct Case {
        const char* what;
        QByteArray sent;
        int close_code;        // 0: stays open
        QByteArray answer;     // a frame expected from the server after the first event
    };
    const Case cases[] = {
        {"unmasked text", frame(0x81, "hello", false), 1002, {}},
        {"unmasked pong", frame(0x8A, "", false), 1002, {}},
        {"a reserved bit", frame(0xC1, "hello"), 1002, {}},
        {"a continuation of nothing", frame(0x80, "hello"), 1002, {}},
        {"a frame too big", frame(0x82, QByteArray(2000, 'x')), 1009, {}},
        {"a ping", frame(0x89, "are you there"), 0, QByteArray("\x8A\x0D", 2) + "are you there"},
        {"masked text, dropped", frame(0x81, "hello") + frame(0x89, "x"), 0, QByteArray("\x8A\x01x", 3)},
        {"a close", frame(0x88, QByteArray("\x03\xE8", 2)), 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket client;
        QByteArray received;
        bool closed = false;
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        QObject::connect(&client, &QTcpSocket::disconnected, [&] { closed = true; });
        client.connectToHost(QHostAddress::LocalHost, port_);
        ASSERT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        client.write(upgrade);
        // The handshake's answer, then the state as the first event (a text frame).
        ASSERT_TRUE(WaitUntil([&] { return received.contains("\r\n\r\n\x81"); }, 5000)) << received.toStdString();
        ASSERT_TRUE(received.startsWith("HTTP/1.1 101"));
        client.write(c.sent);
        WaitUntil([&] { return closed || (!c.answer.isEmpty() && received.endsWith(c.answer)); }, 3000);
        const qsizetype close = received.lastIndexOf("\x88");
        if (c.close_code == 0) {
            EXPECT_FALSE(closed);
            EXPECT_TRUE(received.endsWith(c.answer)) << received.right(40).toHex().toStdString();
        } else {
            EXPECT_TRUE(closed);
            ASSERT_GT(close, 0);
            EXPECT_EQ((static_cast<uchar>(received[close + 2]) << 8) | static_cast<uchar>(received[close + 3]), c.close_code);
        }
    }
    // A frame before the handshake's answer: the upgrade is refused.
    const Exchange early = Talk(port_, upgrade + frame(0x81, "hello"));
    ASSERT_EQ(Answers(early.received).size(), 1u) << early.received.toStdString();
    EXPECT_EQ(Answers(early.received)[0].status, 400);
    EXPECT_TRUE(early.closed);
    EXPECT_TRUE(WaitUntil([&] { return server_.EventClients() == 0; }));
}

}  // namespace
}  // namespace dpx::test
