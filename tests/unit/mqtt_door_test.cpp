// The MQTT door and the fleet view without a broker: what a command topic and payload make of a
// request, where its answer goes, what is kept on the broker, and how the fleet names, routes
// and answers for the services it sees. The endpoint behind the door records its requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/ApiJson.h"
#include "api/ControlApi.h"
#include "mqtt/Door.h"
#include "mqtt/Fleet.h"
#include "mqtt/Message.h"

namespace dpx::test {
namespace {

using api::Json;
using mqtt::Message;

Json Parsed(const std::string& text) {
    std::string why;
    std::optional<Json> json = api::ParseJson(text, &why);
    EXPECT_TRUE(json) << text << ": " << why;
    return json ? *json : Json();
}

// Two boxes, "a" connected and "b" not; requests are kept and answered when the test says so.
class RecordingEndpoint final : public api::Endpoint {
public:
    void SetAccess(api::Access) override {}
    void SetPost(Session::Post) override {}
    void Handle(const api::Request& request, Reply reply) override {
        requests.push_back(request);
        replies.push_back(std::move(reply));
    }
    Json State() const override {
        Json boxes = Json::Array();
        for (const char* name : {"a", "b"}) {
            const bool a = name[0] == 'a';
            boxes.Push(Json::Object()
                           .Set("connected", a)
                           .Set("cause", a ? Json() : Json("no answer"))
                           .Set("settings", Json::Object().Set("sys_beep", Json::Object().Set("value", beep)))
                           .Set("box", name));
        }
        return Json::Object().Set("boxes", boxes);
    }
    std::vector<api::Request> requests;
    std::vector<Reply> replies;
    int beep = 0;
};

struct DoorFixture : ::testing::Test {
    RecordingEndpoint endpoint;
    std::vector<Message> sent;
    mqtt::Door door{endpoint, "dpx20", "rack1", {"a", "b"}, [this](const Message& m) { sent.push_back(m); }};

    Message Command(const std::string& topic, const std::string& payload, const std::string& response = "") {
        Message m;
        m.topic = topic;
        m.payload = payload;
        m.response_topic = response;
        m.correlation = response.empty() ? "" : "c7";
        return m;
    }
    const Message* Sent(const std::string& topic) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->topic == topic) return &*it;
        return nullptr;
    }
};

TEST_F(DoorFixture, CommandTopicsBecomeTheRequestsOfTheHttpDoorOrAreAnsweredWithTheirFault) {
    struct Case {
        std::string topic, payload;
        std::string method, path, body;  // the request made; empty method: none
        int refused = 0;                 // else the status of the answer given at once
    };
    const std::string big(mqtt::kPayloadLimit + 1, ' ');
    const Case cases[] = {
        {"dpx20/rack1/a/cmd/set", R"({"sys_beep":1,"sys_rotate":0})", "PUT", "/api/v1/boxes/a/settings", R"({"sys_beep":1,"sys_rotate":0})"},
        {"dpx20/rack1/b/cmd/set/sys_beep", "1", "PUT", "/api/v1/boxes/b/settings", R"({"sys_beep":1})"},
        {"dpx20/rack1/b/cmd/set/sys_beep", "-3", "PUT", "/api/v1/boxes/b/settings", R"({"sys_beep":-3})"},
        {"dpx20/rack1/a/cmd/connect", "", "POST", "/api/v1/boxes/a/connect", ""},
        {"dpx20/rack1/a/cmd/memory/2/save", "", "POST", "/api/v1/boxes/a/memory/2/save", ""},
        {"dpx20/rack1/a/cmd/sync", R"({"sys_beep":0})", "POST", "/api/v1/boxes/a/sync", R"({"sys_beep":0})"},
        {"dpx20/rack1/cmd", R"({"method":"GET","path":"/boxes"})", "GET", "/api/v1/boxes", ""},
        {"dpx20/rack1/cmd", R"({"method":"PUT","path":"/api/v1/boxes/a/settings","body":"{\"sys_beep\":1}"})", "PUT",
         "/api/v1/boxes/a/settings", R"({"sys_beep":1})"},
        {"dpx20/rack1/cmd", R"({"method":"PUT","path":"/boxes/a/settings","body":{"sys_beep":1}})", "PUT",
         "/api/v1/boxes/a/settings", R"({"sys_beep":1})"},
        // Faults answered without a request.
        {"dpx20/rack1/b/cmd/set/sys_beep", "one", "", "", "", 400},
        {"dpx20/rack1/b/cmd/set/sys_beep", "1.5", "", "", "", 400},
        {"dpx20/rack1/cmd", "{\"method\":", "", "", "", 400},
        {"dpx20/rack1/cmd", "[1]", "", "", "", 400},
        {"dpx20/rack1/cmd", R"({"method":1,"path":"/boxes"})", "", "", "", 400},
        {"dpx20/rack1/a b/cmd/set", "{}", "", "", "", 404},
        {"dpx20/rack1/a/cmd", "{}", "", "", "", 404},
        {"dpx20/rack1/a/cmd//load", "", "", "", "", 404},
        {"dpx20/rack1/a/cmd/set", big, "", "", "", 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 60));
        endpoint.requests.clear();
        sent.clear();
        door.Receive(Command(c.topic, c.payload, "reply/here"));
        if (c.method.empty()) {
            EXPECT_TRUE(endpoint.requests.empty());
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].topic, "reply/here");
            EXPECT_EQ(sent[0].status, c.refused);
            EXPECT_FALSE(Parsed(sent[0].payload).Find("ok")->Bool());
            continue;
        }
        ASSERT_EQ(endpoint.requests.size(), 1u);
        EXPECT_EQ(endpoint.requests[0].method, c.method);
        EXPECT_EQ(endpoint.requests[0].path, c.path);
        EXPECT_EQ(endpoint.requests[0].body, c.body);
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(DoorFixture, TakesNoCommandFromOutsideItsTreeNorAnOldOneTheBrokerKept) {
    const Message ignored[] = {
        Command("dpx20/rack2/a/cmd/set", R"({"sys_beep":1})", "reply/here"),
        Command("dpx20/rack1x/a/cmd/set", R"({"sys_beep":1})", "reply/here"),
        Command("other/rack1/a/cmd/set", R"({"sys_beep":1})", "reply/here"),
        Command("dpx20/rack1/a/state", "{}", "reply/here"),
        Command("dpx20/rack1/result", "{}", "reply/here"),
    };
    for (const Message& m : ignored) door.Receive(m);
    Message kept = Command("dpx20/rack1/a/cmd/set", R"({"sys_beep":1})");
    kept.retain = true;
    door.Receive(kept);
    EXPECT_TRUE(endpoint.requests.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(DoorFixture, AnswersGoToTheResponseTopicWithCorrelationAndStatusElseToTheResultTopic) {
    door.Receive(Command("dpx20/rack1/a/cmd/set", R"({"sys_2D3D":1})", "dpx20/rack1/reply/fleet-1"));
    door.Receive(Command("dpx20/rack1/cmd", R"({"id":"x9","method":"POST","path":"/boxes/b/connect"})"));
    ASSERT_EQ(endpoint.replies.size(), 2u);
    EXPECT_TRUE(sent.empty());  // nothing until the box's operation has ended
    endpoint.replies[0](api::Refusal(409, "Cannot Change!"));
    endpoint.replies[1](api::Response{200, R"({"ok":true})", {}, {}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].topic, "dpx20/rack1/reply/fleet-1");
    EXPECT_EQ(sent[0].correlation, "c7");
    EXPECT_EQ(sent[0].status, 409);
    EXPECT_EQ(sent[0].payload, api::Refusal(409, "Cannot Change!").body);
    EXPECT_FALSE(sent[0].retain);
    EXPECT_EQ(sent[1].topic, "dpx20/rack1/result");
    EXPECT_EQ(sent[1].payload, R"({"topic":"dpx20/rack1/cmd","id":"x9","status":200,"answer":{"ok":true}})");
}

TEST_F(DoorFixture, AnAnswerAfterTheDoorHasEndedGoesNowhere) {
    std::vector<api::Endpoint::Reply> replies;
    {
        mqtt::Door gone(endpoint, "dpx20", "rack1", {"a"}, [this](const Message& m) { sent.push_back(m); });
        gone.Receive(Command("dpx20/rack1/a/cmd/connect", "", "r"));
    }
    endpoint.replies.back()(api::Response{});
    EXPECT_TRUE(sent.empty());
}

TEST_F(DoorFixture, KeepsPresenceAndEachBoxsStateRetainedAndPublishesEveryEventOnce) {
    door.Online();
    const Message* status = Sent("dpx20/rack1/status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->retain);
    EXPECT_TRUE(Parsed(status->payload).Find("online")->Bool());
    EXPECT_EQ(Parsed(status->payload).Find("boxes")->Dump(), R"(["a","b"])");
    const Message will = door.Will();
    EXPECT_EQ(will.topic, "dpx20/rack1/status");
    EXPECT_TRUE(will.retain);
    EXPECT_FALSE(Parsed(will.payload).Find("online")->Bool());
    for (const char* topic : {"dpx20/rack1/a/state", "dpx20/rack1/a/connection", "dpx20/rack1/b/cause", "dpx20/rack1/b/settings/sys_beep"}) {
        ASSERT_TRUE(Sent(topic)) << topic;
        EXPECT_TRUE(Sent(topic)->retain) << topic;
    }
    EXPECT_EQ(Sent("dpx20/rack1/a/connection")->payload, "connected");
    EXPECT_EQ(Sent("dpx20/rack1/a/cause")->payload, "");  // takes a retained cause away
    EXPECT_EQ(Sent("dpx20/rack1/b/connection")->payload, "disconnected");
    EXPECT_EQ(Sent("dpx20/rack1/b/cause")->payload, "no answer");
    EXPECT_EQ(Parsed(Sent("dpx20/rack1/b/state")->payload).Find("box")->Text(), "b");

    // A change: its event, its retained value, then the changed state; nothing unchanged again.
    sent.clear();
    std::vector<std::function<void()>> later;
    door.later = [&](std::function<void()> work) { later.push_back(std::move(work)); };
    endpoint.beep = 1;
    const std::string event = R"({"event":"setting","key":"sys_beep","value":1,"previous":0,"box":"b"})";
    door.Event(event);
    door.Event(event);
    ASSERT_EQ(later.size(), 1u);  // one state for the burst
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].topic, "dpx20/rack1/b/events");
    EXPECT_EQ(sent[0].payload, event);
    EXPECT_FALSE(sent[0].retain);
    EXPECT_EQ(sent[1].topic, "dpx20/rack1/b/settings/sys_beep");
    EXPECT_EQ(sent[1].payload, "1");
    sent.clear();
    later[0]();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "dpx20/rack1/b/state");
    EXPECT_EQ(Parsed(sent[0].payload).Find("settings")->Find("sys_beep")->Find("value")->Integer(), 1);

    // A new connection to the broker: everything again, the broker may have lost it.
    sent.clear();
    door.later = [](std::function<void()> work) { work(); };
    door.Online();
    EXPECT_TRUE(Sent("dpx20/rack1/a/settings/sys_beep"));
    // Events naming no box of the door, or not JSON, are dropped.
    sent.clear();
    door.Event(R"({"event":"setting","box":"a/b"})");
    door.Event("not json");
    EXPECT_TRUE(sent.empty());
}

// ---------------------------------------------------------------- the fleet

struct FleetFixture : ::testing::Test {
    std::vector<Message> sent;
    std::vector<std::string> events;
    std::vector<std::pair<int, std::function<void()>>> timers;
    mqtt::Fleet fleet{"dpx20", "f1", [this](const Message& m) { sent.push_back(m); }};

    FleetFixture() {
        fleet.on_event = [this](const std::string& json) { events.push_back(json); };
        fleet.after = [this](int ms, std::function<void()> work) {
            if (ms == mqtt::Fleet::kAnnounceMs) work();
            else timers.emplace_back(ms, std::move(work));
        };
    }
    void Receive(const std::string& topic, const std::string& payload, bool retain = true) {
        Message m;
        m.topic = topic;
        m.payload = payload;
        m.retain = retain;
        fleet.Receive(m);
    }
    void Rack(const std::string& service, bool online) {
        Receive("dpx20/" + service + "/status",
                std::string(R"({"online":)") + (online ? "true" : "false") + R"(,"boxes":["a","b"]})");
        for (const char* box : {"a", "b"})
            Receive("dpx20/" + service + "/" + box + "/state",
                    std::string(R"({"connected":true,"cause":null,"device":"/dev/tty)") + box + R"(","box":")" + box + R"("})");
    }
    // One request; its answer when it was given at once (`last` receives a later one).
    std::optional<api::Response> Ask(const std::string& method, const std::string& path, const std::string& body = "") {
        api::Request r;
        r.method = method;
        r.path = path;
        r.body = body;
        last.reset();
        fleet.Handle(r, [this](api::Response response) { last = response; });
        return last;
    }
    std::optional<api::Response> last;
};

TEST_F(FleetFixture, NamesEveryBoxOfEveryServiceAndShowsAServiceGoneAsItsBoxesDisconnected) {
    Rack("rack1", true);
    Rack("rack2", true);
    Json state = fleet.State();
    ASSERT_EQ(state.Find("boxes")->Items().size(), 4u);
    EXPECT_EQ(state.Find("boxes")->Items()[2].Find("box")->Text(), "rack2/a");
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(Parsed(events.back()).Find("event")->Text(), "state");

    Receive("dpx20/rack2/status", R"({"online":false,"boxes":["a","b"]})");
    const Json list = Parsed(Ask("GET", "/api/v1/boxes")->body);
    const Json& gone = list.Find("boxes")->Items()[3];
    EXPECT_EQ(gone.Find("name")->Text(), "rack2/b");
    EXPECT_FALSE(gone.Find("connected")->Bool());
    EXPECT_FALSE(gone.Find("service_online")->Bool());
    EXPECT_EQ(gone.Find("cause")->Text(), "the service rack2 is offline");
    EXPECT_TRUE(list.Find("boxes")->Items()[0].Find("connected")->Bool());
    const Json page = Parsed(events.back());
    EXPECT_FALSE(page.Find("boxes")->Items()[3].Find("connected")->Bool());
    EXPECT_EQ(Ask("PUT", "/api/v1/boxes/rack2/a/settings", "{}")->status, 503);

    // Events: renamed; those of a service offline dropped, as is anything unreadable.
    events.clear();
    Receive("dpx20/rack1/a/events", R"({"event":"setting","key":"sys_beep","value":1,"box":"a"})", false);
    Receive("dpx20/rack2/a/events", R"({"event":"setting","key":"sys_beep","value":1,"box":"a"})", false);
    Receive("dpx20/rack1/a/events", "{", false);
    Receive("dpx20/rack1/zz/events", "{}", false);
    Receive("dpx20/rack1/status", "garbage");
    Receive("dpx20/rack1/a/state", "[]");
    ASSERT_EQ(events.size(), 2u);  // the event, and the page's state without rack1/a's unreadable state
    EXPECT_EQ(Parsed(events[0]).Find("box")->Text(), "rack1/a");

    // The broker lost: every box disconnected with the cause; then it tells them again.
    fleet.BrokerLost("connection refused");
    EXPECT_EQ(Parsed(Ask("GET", "/api/v1/boxes")->body).Find("boxes")->Items()[0].Find("cause")->Text(),
              "the broker is not reachable: connection refused");
    Rack("rack1", true);
    EXPECT_TRUE(Parsed(Ask("GET", "/api/v1/boxes")->body).Find("boxes")->Items()[0].Find("connected")->Bool());
}

TEST_F(FleetFixture, ARequestGoesToItsServiceAndItsAnswerComesBackAsTheServiceGaveIt) {
    Rack("rack1", true);
    for (const char* path : {"/api/v1/boxes/rack1/b/settings", "/api/v1/boxes/rack1%2Fb/settings"}) {
        sent.clear();
        last.reset();
        EXPECT_FALSE(Ask("PUT", path, R"({"sys_2D3D":1})"));
        ASSERT_EQ(sent.size(), 1u);
        const Message& command = sent[0];
        EXPECT_EQ(command.topic, "dpx20/rack1/cmd");
        EXPECT_EQ(command.response_topic, "dpx20/rack1/reply/f1");
        EXPECT_FALSE(command.correlation.empty());
        const Json payload = Parsed(command.payload);
        EXPECT_EQ(payload.Find("path")->Text(), "/api/v1/boxes/b/settings");
        EXPECT_EQ(payload.Find("body")->Text(), R"({"sys_2D3D":1})");

        Message answer;
        answer.topic = command.response_topic;
        answer.correlation = command.correlation;
        answer.status = 409;
        answer.payload = R"({"ok":false,"error":"Cannot Change!"})";
        fleet.Receive(answer);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->status, 409);
        EXPECT_EQ(last->body, answer.payload);
        last.reset();
        fleet.Receive(answer);  // answered once only
        EXPECT_FALSE(last);
    }
    // Refused at once.
    const std::pair<std::string, int> refused[] = {
        {"/api/v1/boxes/rack1/c/settings", 404}, {"/api/v1/boxes/rack9/a/settings", 404},
        {"/api/v1/boxes/rack1", 404},           {"/api/v1/other", 404},
        {"/elsewhere", 404},
    };
    for (const auto& [path, status] : refused) EXPECT_EQ(Ask("PUT", path)->status, status) << path;
    EXPECT_EQ(Ask("PUT", "/api/v1/boxes")->status, 405);

    // No answer within the limit: 504; a service going offline answers what it still owes.
    last.reset();
    Ask("POST", "/api/v1/boxes/rack1/a/sync", "{}");
    ASSERT_EQ(timers.size(), 3u);
    EXPECT_EQ(timers.back().first, mqtt::Fleet::kAnswerTimeoutMs);
    timers.back().second();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 504);
    last.reset();
    Ask("POST", "/api/v1/boxes/rack1/a/connect");
    Receive("dpx20/rack1/status", R"({"online":false,"boxes":["a","b"]})");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 503);
}

TEST_F(FleetFixture, AnswersGoThroughTheTransportsHandOverAndNoneAfterTheFleetEnds) {
    std::vector<std::function<void()>> posted;
    auto ended = std::make_unique<mqtt::Fleet>("dpx20", "f2", [this](const Message& m) { sent.push_back(m); });
    ended->SetPost([&posted](std::function<void()> work) { posted.push_back(std::move(work)); });
    Message presence;
    presence.topic = "dpx20/rack1/status";
    presence.payload = R"({"online":true,"boxes":["a"]})";
    ended->Receive(presence);
    int answered = 0;
    api::Request r;
    r.method = "POST";
    r.path = "/api/v1/boxes/rack1/a/connect";
    ended->Handle(r, [&answered](api::Response) { ++answered; });
    ended->Handle(r, [&answered](api::Response) { ++answered; });
    Message answer;
    answer.topic = "dpx20/rack1/reply/f2";
    answer.correlation = "1";
    answer.status = 200;
    answer.payload = "{}";
    ended->Receive(answer);
    EXPECT_EQ(answered, 0);  // not on the broker's call: through the transport's hand-over
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(answered, 1);
    ended.reset();  // the second request, still pending, is dropped with its transport
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(answered, 1);
}

TEST(MqttNames, BrokerAddressesAreReadOrRefusedWithTheirFault) {
    struct Case {
        std::string url;
        bool ok;
        bool tls = false;
        std::string host{}, user{}, password{};
        int port = 0;
    };
    const Case cases[] = {
        {"mqtt://broker", true, false, "broker", "", "", 1883},
        {"mqtts://broker.example", true, true, "broker.example", "", "", 8883},
        {"mqtt://rack1:secret@10.0.0.5:1884", true, false, "10.0.0.5", "rack1", "secret", 1884},
        {"mqtt://rack1@[::1]:1885/", true, false, "::1", "rack1", "", 1885},
        {"http://broker", false},
        {"mqtt://", false},
        {"mqtt://broker:0", false},
        {"mqtt://broker:65536", false},
        {"mqtt://broker:x", false},
        {"mqtt://@broker", false},
        {"mqtt://[::1", false},
        {"mqtt://broker/topic", false},
    };
    for (const Case& c : cases) {
        mqtt::BrokerUrl url;
        std::string why;
        EXPECT_EQ(mqtt::ParseBrokerUrl(c.url, &url, &why), c.ok) << c.url << " " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.password, c.password);
    }
    EXPECT_EQ(mqtt::Levels("a//b"), (std::vector<std::string>{"a", "", "b"}));
    for (const char* bad : {"", "a/b", "a+", "#", "a b"}) EXPECT_FALSE(mqtt::ValidName(bad)) << bad;
}

}  // namespace
}  // namespace dpx::test
