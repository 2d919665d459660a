// Game instances exchanging the world's own messages as they are played:
// machines taking turns on the in-memory hub (each with its own copy of the
// message layer, the lines, the counters and the session), and as three
// processes over UDP on loopback, with the same scripts.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shell/clock.h"
#include "shell/entry.h"
#include "tests/world/net_machines.h"
#include "tests/world/world_fixture.h"
#include "world/netframe.h"
#include "world/netmessages.h"
#include "world/play.h"
#include "world/playstandins.h"
#include "world/textlines.h"

namespace {

// The lines and chat each player's machine showed, in order (indexed by the
// machine's own player, which the swap keeps apart).
std::vector<std::string> linesShown[3];
std::vector<std::string> chatShown[3];
std::vector<int32_t> chatAuthors[3];

// A line is shown when its end time is set; one before it may have had the
// same end.
constexpr float kUnset = -1.0f;

void showAndRecordLine(const NetMessage& m) {
  const float before = statusLineEnd;
  statusLineEnd = kUnset;
  onTextLine(m);
  if (statusLineEnd == kUnset)
    statusLineEnd = before;
  else
    linesShown[localPlayerIndex].emplace_back(statusLineText);
}

void showAndRecordChat(const NetMessage& m) {
  const float before = centredLineEnd;
  centredLineEnd = kUnset;
  onChatLine(m);
  if (centredLineEnd == kUnset) {
    centredLineEnd = before;
  } else {
    chatShown[localPlayerIndex].emplace_back(centredLineText);
    chatAuthors[localPlayerIndex].push_back(m.arg1);
  }
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// ---------------------------------------------------------------------------
// Scripts
// ---------------------------------------------------------------------------

// The host shows a line to its last player, then one to everyone; on the
// hub every datagram may come twice.
std::vector<Script> textLines(int machines, bool repeats = false) {
  auto s = std::vector<Script>(size_t(machines));
  const int target = machines - 1;
  s[0] = [=](Net& net, int me) {
    startGame(net, me);
    if (repeats) {
      DatagramHubFaults faults;
      faults.duplicatePercent = 100;
      datagramHubSetFaults(faults);
    }
    showTextLine(target, "For the last one", 24.0f, -1);
    showTextLine(-1, "For everyone", 24.0f, -1);
    queueNetMessage(nullptr, 0, 0);
    EXPECT_STREQ(statusLineText, "For everyone") << "the host shows only the line to all";
    for (int m = 1; m < machines; m++) EXPECT_TRUE(net.waitFor("seen" + std::to_string(m)));
  };
  for (int m = 1; m < machines; m++)
    s[size_t(m)] = [=](Net& net, int me) {
      startGame(net, me);
      EXPECT_TRUE(dispatchUntil(net, [&] { return contains(linesShown[me], "For everyone"); }));
      const std::vector<std::string> expected =
          me == target ? std::vector<std::string>{"For the last one", "For everyone"}
                       : std::vector<std::string>{"For everyone"};
      EXPECT_EQ(linesShown[me], expected) << "player " << me;
      EXPECT_EQ(statusLineEnd, float(gameClock + 24.0));
      net.signal("seen" + std::to_string(me));
    };
  return s;
}

// Client 1 speaks; the host shows the line and passes it on to everyone but
// its author, then sends a line to all, after which the author checks that
// its own chat never came back.
std::vector<Script> chat(int machines) {
  auto s = std::vector<Script>(size_t(machines));
  s[0] = [=](Net& net, int me) {
    startGame(net, me);
    EXPECT_TRUE(dispatchUntil(net, [&] { return contains(chatShown[me], "Sigrid- over here"); }));
    queueNetMessage(nullptr, 0, 0);
    showTextLine(-1, "After the chat", 24.0f, -1);
    queueNetMessage(nullptr, 0, 0);
    for (int m = 1; m < machines; m++) EXPECT_TRUE(net.waitFor("heard" + std::to_string(m)));
  };
  s[1] = [=](Net& net, int me) {
    startGame(net, me);
    sendChatLine(uint8_t(me), "Sigrid- over here");
    queueNetMessage(nullptr, 0, 0);
    EXPECT_TRUE(dispatchUntil(net, [&] { return contains(linesShown[me], "After the chat"); }));
    EXPECT_TRUE(chatShown[me].empty()) << "the author does not hear itself";
    net.signal("heard" + std::to_string(me));
  };
  for (int m = 2; m < machines; m++)
    s[size_t(m)] = [=](Net& net, int me) {
      startGame(net, me);
      EXPECT_TRUE(dispatchUntil(net, [&] { return contains(linesShown[me], "After the chat"); }));
      EXPECT_EQ(chatShown[me], std::vector<std::string>{"Sigrid- over here"});
      EXPECT_EQ(chatAuthors[me], std::vector<int32_t>{1}) << "relayed under its author";
      net.signal("heard" + std::to_string(me));
    };
  return s;
}

// The host's network frame carries its counters; the clients take them as
// signed bytes.
std::vector<Script> counters(int machines) {
  auto s = std::vector<Script>(size_t(machines));
  s[0] = [=](Net& net, int me) {
    startGame(net, me);
    humansSaved = 130;
    humansLost = 253;
    netFrame();
    for (int m = 1; m < machines; m++) EXPECT_TRUE(net.waitFor("counted" + std::to_string(m)));
  };
  for (int m = 1; m < machines; m++)
    s[size_t(m)] = [=](Net& net, int me) {
      startGame(net, me);
      EXPECT_TRUE(dispatchUntil(net, [&] { return humansSaved != 0; }));
      EXPECT_EQ(humansSaved, -126);
      EXPECT_EQ(humansLost, -3);
      net.signal("counted" + std::to_string(me));
    };
  return s;
}

// The host ends the game for everyone.
std::vector<Script> gameOver(int machines) {
  auto s = std::vector<Script>(size_t(machines));
  s[0] = [=](Net& net, int me) {
    startGame(net, me);
    sendGameOver();
    EXPECT_EQ(sessionState, kSessionGameOver);
    for (int m = 1; m < machines; m++) EXPECT_TRUE(net.waitFor("over" + std::to_string(m)));
  };
  for (int m = 1; m < machines; m++)
    s[size_t(m)] = [=](Net& net, int me) {
      startGame(net, me);
      EXPECT_EQ(playerRecord(me)->state, 1u);
      EXPECT_TRUE(dispatchUntil(net, [&] { return sessionState == kSessionGameOver; }));
      EXPECT_EQ(playerRecord(me)->state, 0u) << "the local player is out of play";
      net.signal("over" + std::to_string(me));
    };
  return s;
}

class NetPlayTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    beginGames();
    for (int i = 0; i < 3; i++) {
      linesShown[i].clear();
      chatShown[i].clear();
      chatAuthors[i].clear();
    }
    setNetMessageHandler(kNetTextLine, showAndRecordLine);
    setNetMessageHandler(kNetChatLine, showAndRecordChat);
    soundEnabled = 0;
    gameClock = 50.0;
  }
  void TearDown() override {
    endGames();
    resetNetMessageHandlers();
    WorldTest::TearDown();
  }

  void overUdp(const std::vector<Script>& scripts) {
    if (!runOverUdp(scripts)) GTEST_SKIP() << "no UDP on loopback here";
  }
};

TEST_F(NetPlayTest, ALineToOnePlayerAndToAllOnTheHub) { runOnHub(textLines(3)); }
TEST_F(NetPlayTest, ALineToOnePlayerAndToAllOverUdp) { overUdp(textLines(3)); }
TEST_F(NetPlayTest, RepeatedPacketsShowTheirLinesOnce) { runOnHub(textLines(3, true)); }
TEST_F(NetPlayTest, ChatIsRelayedToAllButItsAuthorOnTheHub) { runOnHub(chat(3)); }
TEST_F(NetPlayTest, ChatIsRelayedToAllButItsAuthorOverUdp) { overUdp(chat(3)); }
TEST_F(NetPlayTest, CountersTravelAsSignedBytesOnTheHub) { runOnHub(counters(3)); }
TEST_F(NetPlayTest, CountersTravelAsSignedBytesOverUdp) { overUdp(counters(3)); }
TEST_F(NetPlayTest, GameOverEndsEveryonesGameOnTheHub) { runOnHub(gameOver(3)); }
TEST_F(NetPlayTest, GameOverEndsEveryonesGameOverUdp) { overUdp(gameOver(3)); }

}  // namespace
