// End to end: kelvra-server's HTTP interface over real HTTP on 127.0.0.1,
// with kelvra-ncsim controls on pseudo-terminals.
#include "support/control_process.h"
#include "support/temp_home.h"

#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server with two machines: M1 on a control that reads what it is sent,
// slowly, and M2 on one that never says it is ready.
struct ApiShop
{
    TempHome home;
    QProcess control1, control2, server;
    QByteArray serverOutput;
    int port = 0;
    QString token;

    ~ApiShop() { StopProcesses({&server, &control1, &control2}); }

    bool start(int rate)
    {
        QDir().mkpath(home.file("nc"));
        QByteArray program = "O1234\r\n";
        for (int i = 0; i < 300; ++i)
            program += "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i) + ".5\r\n";
        home.write("nc/O1234.NC", program + "M30\r\n");
        home.write("secret.NC", "outside the folder");
        home.write("SetData1.ini", "[Setting_S]\r\nCode=2\r\nSpeed=4\r\n");
        const QByteArray line1 =
            StartControl(control1,
                         {"read", "--code", "ascii", "--rate", QString::number(rate), "--buffer",
                          "256", "--idle", "3000", "--raw", home.file("got1")},
                         home.file("line1"));
        const QByteArray line2 = StartControl(
            control2, {"read", "--start", "none", "--idle", "60000"}, home.file("line2"));
        if (line1.isEmpty() || line2.isEmpty())
            return false;
        home.write("Machines.ini", "[M1]\nPort=" + line1 +
                                       "\nProfile=1\nFolder=nc\n"
                                       "AutoReceive=N\n[M2]\nPort=" +
                                       line2 + "\nProfile=1\nFolder=nc\nAutoReceive=N\n");
        server.setProcessEnvironment(home.programEnvironment());
        server.start(KELVRA_SERVER, {"--home", home.path(), "--listen", "127.0.0.1:0"});
        QElapsedTimer clock;
        clock.start();
        static const QRegularExpression address("http://127\\.0\\.0\\.1:([0-9]+)/");
        while (!clock.hasExpired(20000)) {
            server.waitForReadyRead(100);
            serverOutput += server.readAllStandardError();
            const QRegularExpressionMatch m = address.match(QString::fromUtf8(serverOutput));
            if (m.hasMatch()) {
                port = m.captured(1).toInt();
                token = QString::fromLatin1(readFile(home.file("server.token")).trimmed());
                return !token.isEmpty();
            }
        }
        return false;
    }

    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }
    httplib::Headers authorised() const
    {
        return {{"Authorization", "Bearer " + token.toStdString()}};
    }
    QJsonObject machine(const char* name)
    {
        auto r = client().Get((std::string("/api/machines/") + name).c_str());
        return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object()
                 : QJsonObject();
    }
    // Waits until `name` is in `state`; false at the time-out.
    bool waitForState(const char* name, const QString& state, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(ms)) {
            if (machine(name).value("state").toString() == state)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
};

int status(const httplib::Result& r)
{
    return r ? r->status : -1;
}

} // namespace

// Reads are open on loopback; what changes anything needs the token, a JSON
// body and a name inside the machine's folder; foreign Host names are
// refused. Nothing refused reaches a control.
TEST(ServerApi, RequestsAreCheckedBeforeAnythingHappens)
{
    ApiShop shop;
    ASSERT_TRUE(shop.start(0));
    httplib::Client c = shop.client();
    const httplib::Headers token = shop.authorised();
    auto withToken = [&](httplib::Headers h) {
        h.insert(token.begin(), token.end());
        return h;
    };

    auto list = c.Get("/api/machines");
    ASSERT_EQ(status(list), 200);
    const QJsonArray machines = QJsonDocument::fromJson(QByteArray::fromStdString(list->body))
                                    .object()["machines"]
                                    .toArray();
    ASSERT_EQ(machines.size(), 2);
    EXPECT_EQ(machines[0].toObject()["name"].toString(), "M1");
    EXPECT_EQ(machines[0].toObject()["state"].toString(), "idle");
    EXPECT_EQ(list->get_header_value("Access-Control-Allow-Origin"), "") << "no CORS";

    auto files = c.Get("/api/machines/M1/files");
    ASSERT_EQ(status(files), 200);
    EXPECT_NE(files->body.find("\"O1234.NC\""), std::string::npos);
    auto preview = c.Get("/api/machines/M1/files/O1234.NC");
    ASSERT_EQ(status(preview), 200);
    EXPECT_NE(preview->body.find("O1234\\r\\nN0G01X0.5"), std::string::npos);

    struct Case
    {
        const char* name;
        const char* method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        const char* type;
        int expected;
    };
    const std::string big(70 * 1024, ' ');
    const Case cases[] = {
        {"unknown machine", "GET", "/api/machines/NOPE", {}, "", "", 404},
        {"unknown machine's files", "GET", "/api/machines/NOPE/files", {}, "", "", 404},
        {"a file outside the folder",
         "GET",
         "/api/machines/M1/files/..%2Fsecret.NC",
         {},
         "",
         "",
         404},
        {"dot dot", "GET", "/api/machines/M1/files/..", {}, "", "", 400},
        {"no such file", "GET", "/api/machines/M1/files/O5555.NC", {}, "", "", 404},
        {"foreign host", "GET", "/api/machines", {{"Host", "evil.example"}}, "", "", 421},
        {"through a proxy",
         "GET",
         "/api/machines",
         {{"X-Forwarded-For", "127.0.0.2"}},
         "",
         "",
         401},
        {"through a proxy, token", "GET", "/api/machines",
         withToken({{"X-Forwarded-For", "127.0.0.2"}}), "", "", 200},
        {"rebinding with a port",
         "GET",
         "/api/machines",
         {{"Host", "evil.example:8310"}},
         "",
         "",
         421},
        {"no token",
         "POST",
         "/api/machines/M1/send",
         {},
         R"({"file":"O1234.NC"})",
         "application/json",
         401},
        {"a wrong token",
         "POST",
         "/api/machines/M1/send",
         {{"Authorization", "Bearer 0123456789abcdef0123"}},
         R"({"file":"O1234.NC"})",
         "application/json",
         401},
        {"a form post", "POST", "/api/machines/M1/send", withToken({}), "file=O1234.NC",
         "application/x-www-form-urlencoded", 415},
        {"malformed JSON", "POST", "/api/machines/M1/send", withToken({}), R"({"file": )",
         "application/json", 400},
        {"file not a string", "POST", "/api/machines/M1/send", withToken({}), R"({"file": 12})",
         "application/json", 400},
        {"path in the name", "POST", "/api/machines/M1/send", withToken({}),
         R"({"file":"../secret.NC"})", "application/json", 400},
        {"missing program", "POST", "/api/machines/M1/dnc", withToken({}), R"({"file":"O5555.NC"})",
         "application/json", 404},
        {"unknown machine", "POST", "/api/machines/NOPE/send", withToken({}),
         R"({"file":"O1234.NC"})", "application/json", 404},
        {"body too large", "POST", "/api/machines/M1/send", withToken({}), big, "application/json",
         413},
        {"nothing to stop", "POST", "/api/machines/M1/stop", withToken({}), "{}",
         "application/json", 409},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        httplib::Result r = std::string(k.method) == "GET"
                                ? c.Get(k.path.c_str(), k.headers)
                                : c.Post(k.path.c_str(), k.headers, k.body, k.type);
        EXPECT_EQ(status(r), k.expected) << (r ? r->body : std::string("no answer"));
        if (r && k.expected >= 400)
            EXPECT_NE(r->body.find("\"error\""), std::string::npos) << r->body;
    }
    // A browser on another host gets the token into a cookie its reads
    // carry; the cookie never authorises a change.
    EXPECT_EQ(status(c.Post("/api/session", "{}", "application/json")), 401);
    auto session = c.Post("/api/session", token, "{}", "application/json");
    ASSERT_EQ(status(session), 200);
    const std::string cookie = session->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("kelvra_token=" + shop.token.toStdString()), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(status(c.Post("/api/machines/M1/send",
                            {{"Cookie", "kelvra_token=" + shop.token.toStdString()}},
                            R"({"file":"O1234.NC"})", "application/json")),
              401);

    QThread::msleep(500);
    EXPECT_EQ(readFile(shop.home.file("got1")), QByteArray()) << "nothing was sent";
    EXPECT_EQ(shop.machine("M1").value("state").toString(), "idle");
}

// A send through the API: the machine's state and progress change while it
// runs, the event stream tells each change, and the control gets the file
// byte for byte. A stop through the API ends a send that waits.
TEST(ServerApi, ASendIsSeenAsItRunsAndAStopEndsOne)
{
    ApiShop shop;
    ASSERT_TRUE(shop.start(600)); // about 6 s for the program
    std::mutex mutex;
    std::string events;
    std::atomic<bool> stop{false};
    std::thread listener([&] {
        httplib::Client c = shop.client();
        c.Get("/api/events", [&](const char* data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex);
            events.append(data, length);
            return !stop.load();
        });
    });

    auto r = shop.client().Post("/api/machines/M1/send", shop.authorised(),
                                R"({"file":"O1234.NC"})", "application/json");
    ASSERT_EQ(status(r), 202) << (r ? r->body : "");
    ASSERT_TRUE(shop.waitForState("M1", "sending"));
    qint64 first = -1, later = -1;
    for (int i = 0; i < 100 && later <= first; ++i) {
        const QJsonObject m = shop.machine("M1");
        if (m.value("state").toString() != "sending")
            break;
        const qint64 bytes = m.value("bytes").toInteger(-1);
        if (bytes > 0) {
            (first < 0 ? first : later) = bytes;
            EXPECT_GT(m.value("total").toInteger(), 3000);
        }
        QThread::msleep(200);
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(later, first) << "the progress moves";
    ASSERT_TRUE(shop.waitForState("M1", "idle", 30000));
    const QJsonObject done = shop.machine("M1");
    EXPECT_EQ(done["lastResult"].toObject()["text"].toString(), "completed");
    EXPECT_FALSE(done["log"].toArray().isEmpty());
    QByteArray expected = readFile(shop.home.file("nc/O1234.NC"));
    expected.replace("\r\n", "\n");
    QElapsedTimer clock;
    clock.start();
    while (readFile(shop.home.file("got1")) != "\n" + expected + "\n%" && !clock.hasExpired(15000))
        QThread::msleep(100);
    EXPECT_EQ(readFile(shop.home.file("got1")), "\n" + expected + "\n%");

    // M2's control never says it is ready: the send waits until stopped.
    r = shop.client().Post("/api/machines/M2/send", shop.authorised(), R"({"file":"O1234.NC"})",
                           "application/json");
    ASSERT_EQ(status(r), 202);
    ASSERT_TRUE(shop.waitForState("M2", "sending"));
    r = shop.client().Post("/api/machines/M2/stop", shop.authorised(), "{}", "application/json");
    EXPECT_EQ(status(r), 200) << (r ? r->body : "");
    ASSERT_TRUE(shop.waitForState("M2", "idle"));
    EXPECT_TRUE(
        shop.machine("M2")["lastResult"].toObject()["text"].toString().startsWith("stopped"));

    stop = true;
    shop.server.kill(); // ends the stream
    listener.join();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(events.find("event: machine\ndata: {"), std::string::npos);
    EXPECT_NE(events.find("\"state\":\"sending\""), std::string::npos);
    EXPECT_NE(events.find("event: log\ndata: {\"line\":"), std::string::npos);
}

// A file named in Shift-JIS bytes (as an old share or a control's card
// writes it) is listed by its decoded name, and that name previews and
// sends it.
TEST(ServerApi, AShiftJisNamedFileIsListedAndSentByItsName)
{
    ApiShop shop;
    ASSERT_TRUE(shop.start(0));
    const QByteArray path = QFile::encodeName(shop.home.file("nc")) + "/\x95\x94\x95i\x95\\.NC";
    // QTemporaryDir cannot name it to remove it.
    const std::unique_ptr<const char, void (*)(const char*)> removed(
        path.constData(), [](const char* p) { ::unlink(p); });
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray text = "O77 (SJIS)\r\nG0X1.\r\nM30\r\n";
    ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
    ::close(fd);
    const QString shown = QString::fromUtf8("部品表.NC");

    auto files = shop.client().Get("/api/machines/M1/files");
    ASSERT_EQ(status(files), 200);
    QStringList names;
    for (const QJsonValue& f : QJsonDocument::fromJson(QByteArray::fromStdString(files->body))
                                   .object()["files"]
                                   .toArray())
        names.append(f.toObject()["name"].toString());
    EXPECT_EQ(names, QStringList({"O1234.NC", shown}));

    const std::string encoded =
        "/api/machines/M1/files/" + QUrl::toPercentEncoding(shown).toStdString();
    auto preview = shop.client().Get(encoded.c_str());
    ASSERT_EQ(status(preview), 200) << (preview ? preview->body : "");
    const QJsonObject shownFile =
        QJsonDocument::fromJson(QByteArray::fromStdString(preview->body)).object();
    EXPECT_EQ(shownFile["name"].toString(), shown);
    EXPECT_EQ(shownFile["text"].toString(), QString::fromLatin1(text));

    const QByteArray body = QJsonDocument(QJsonObject{{"file", shown}}).toJson();
    auto r = shop.client().Post("/api/machines/M1/send", shop.authorised(), body.toStdString(),
                                "application/json");
    ASSERT_EQ(status(r), 202) << (r ? r->body : "");
    QElapsedTimer clock;
    clock.start();
    const QByteArray expected = "\nO77 (SJIS)\nG0X1.\nM30\n\n%";
    while (readFile(shop.home.file("got1")) != expected && !clock.hasExpired(15000))
        QThread::msleep(100);
    EXPECT_EQ(readFile(shop.home.file("got1")), expected);
}

// A job that waits for the line holds the file as it was when the job was
// accepted: its name turned into a link to a file outside the folder
// meanwhile sends nothing of that file.
TEST(ServerApi, AQueuedJobSendsTheFileAsItWasAccepted)
{
    ApiShop shop;
    ASSERT_TRUE(shop.start(600)); // about 6 s for O1234.NC
    shop.home.write("nc/O2.NC", "O2 (CHECKED)\r\nM30\r\n");
    auto r = shop.client().Post("/api/machines/M1/send", shop.authorised(),
                                R"({"file":"O1234.NC"})", "application/json");
    ASSERT_EQ(status(r), 202) << (r ? r->body : "");
    ASSERT_TRUE(shop.waitForState("M1", "sending"));
    r = shop.client().Post("/api/machines/M1/send", shop.authorised(), R"({"file":"O2.NC"})",
                           "application/json");
    ASSERT_EQ(status(r), 202) << (r ? r->body : "");
    ASSERT_TRUE(QFile::remove(shop.home.file("nc/O2.NC")));
    ASSERT_TRUE(QFile::link(shop.home.file("secret.NC"), shop.home.file("nc/O2.NC")));
    ASSERT_EQ(shop.machine("M1").value("program").toString(), "O1234.NC") << "O2 waits";

    QElapsedTimer clock;
    clock.start();
    // The control's record holds its last transfer.
    const QByteArray expected = "\nO2 (CHECKED)\nM30\n\n%";
    while (readFile(shop.home.file("got1")) != expected && !clock.hasExpired(30000))
        QThread::msleep(100);
    const QByteArray got = readFile(shop.home.file("got1"));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(got.contains("outside the folder"));
}
