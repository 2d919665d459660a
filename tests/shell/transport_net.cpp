// Machines running the transport: threads taking turns on the hub, or a
// child process over UDP on loopback.
#include "tests/shell/transport_net.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/system.h"

namespace {

// A machine's transport and the session values it reads.
struct MachineState {
  IpxTransport transport{};
  int32_t isHost = 0;
  int32_t sessionState = kSessionIdle;
  int32_t playerCount = 1;
  uint8_t joinedMask = 0;
};

void exchange(MachineState& m) {
  std::swap(ipx, m.transport);
  std::swap(isHost, m.isHost);
  std::swap(sessionState, m.sessionState);
  std::swap(playerCount, m.playerCount);
  std::swap(joinedMask, m.joinedMask);
}

std::mutex linesLock;
std::vector<WaitingLine> lines;
thread_local int currentMachine = 0;
Net* currentNet = nullptr;
void (*machineSwap)(int machine) = nullptr;

void recordWaitingLine(int32_t wait, int32_t turn) {
  if (turn != 0) return;
  std::lock_guard<std::mutex> hold(linesLock);
  lines.push_back({currentMachine, wait});
}

void netWaitTurn() { currentNet->turn(); }

void installHooks(Net* net, bool turnsThroughNet) {
  currentNet = net;
  {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.clear();
  }
  ipxHooks.showWaitingLine = recordWaitingLine;
  ipxHooks.waitTurn = turnsThroughNet ? netWaitTurn : ipxDefaultWaitTurn;
}

void removeHooks() {
  ipxHooks = {ipxNoWaitingLine, ipxDefaultWaitTurn};
  currentNet = nullptr;
}

// ---------------------------------------------------------------------------
// The hub: one thread per machine, one running at a time
// ---------------------------------------------------------------------------

class HubNet : public Net {
 public:
  explicit HubNet(int n) : peers(size_t(n)) {}

  int machines() const override { return int(peers.size()); }
  NetAddress address(int machine) const override {
    return {0x0A000001u + uint32_t(machine), kPort};
  }
  NetAddress spare(int k) const override { return {0x0A000021u + uint32_t(k), kPort}; }
  bool overUdp() const override { return false; }
  int64_t nowMs() const override { return headlessCounter() / 1000; }

  void signal(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    signals.insert(name);
  }

  bool waitFor(const std::string& name) override {
    Peer& me = peers[size_t(currentMachine)];
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (signals.count(name)) {
          me.waiting.clear();
          return true;
        }
        if (me.stuck) {
          me.stuck = false;
          me.waiting.clear();
          ADD_FAILURE() << "machine " << currentMachine << " waits for " << name
                        << ", which nobody can signal";
          return false;
        }
        me.waiting = name;
      }
      handOver();
    }
  }

  void turn() override {
    clockSleep(1);
    handOver();
  }

  void run(const std::vector<Script>& scripts) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < peers.size(); i++)
      threads.emplace_back([this, &scripts, i] {
        currentMachine = int(i);
        acquire();
        scripts[i](*this, int(i));
        closeNetwork();
        release(true);
      });
    {
      std::lock_guard<std::mutex> hold(lock);
      holder = 0;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }

 private:
  static constexpr uint16_t kPort = 0x8567;

  struct Peer {
    MachineState state;
    bool done = false;
    bool stuck = false;
    std::string waiting;
  };

  // The machine's values go into the transport's globals while it runs.
  void acquire() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [&] { return holder == currentMachine; });
    hold.unlock();
    exchange(peers[size_t(currentMachine)].state);
    if (machineSwap) machineSwap(currentMachine);
  }

  void release(bool finished) {
    exchange(peers[size_t(currentMachine)].state);
    if (machineSwap) machineSwap(currentMachine);
    std::lock_guard<std::mutex> hold(lock);
    if (finished) peers[size_t(currentMachine)].done = true;
    holder = next();
    wake.notify_all();
  }

  void handOver() {
    release(false);
    acquire();
  }

  bool runnable(const Peer& p) const {
    return !p.done && (p.waiting.empty() || signals.count(p.waiting));
  }

  // The next machine after the current one that can go on; when every one
  // left waits for a mark nobody will set, the first of them is woken to
  // fail.
  int next() {
    int n = int(peers.size());
    for (int k = 1; k <= n; k++) {
      int j = (currentMachine + k) % n;
      if (runnable(peers[size_t(j)])) return j;
    }
    for (int j = 0; j < n; j++)
      if (!peers[size_t(j)].done) {
        peers[size_t(j)].stuck = true;
        return j;
      }
    return -1;
  }

  std::mutex lock;
  std::condition_variable wake;
  int holder = -1;
  std::vector<Peer> peers;
  std::set<std::string> signals;
};

// ---------------------------------------------------------------------------
// UDP: machine 1 in a child process, the marks through pipes
// ---------------------------------------------------------------------------

class UdpNet : public Net {
 public:
  UdpNet(uint16_t port, int in, int out) : port(port), in(in), out(out) {}

  int machines() const override { return 2; }
  NetAddress address(int machine) const override { return {0x7F000002u + uint32_t(machine), port}; }
  NetAddress spare(int k) const override { return {0x7F000006u + uint32_t(k), port}; }
  bool overUdp() const override { return true; }
  int64_t nowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void signal(const std::string& name) override {
    std::string line = name + "\n";
    ssize_t written = ::write(out, line.data(), line.size());
    (void)written;
  }

  bool waitFor(const std::string& name) override {
    int64_t until = nowMs() + 20000;
    while (!seen.count(name)) {
      int64_t left = until - nowMs();
      pollfd p{in, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
      char buffer[256];
      ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, size_t(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        seen.insert(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    if (seen.count(name)) return true;
    ADD_FAILURE() << "machine " << currentMachine << " waited in vain for " << name;
    return false;
  }

  void turn() override { clockSleep(1); }

 private:
  uint16_t port;
  int in, out;
  std::set<std::string> seen;
  std::string pending;
};

// A port on which both loopback addresses (and the spare ones) can be bound,
// chosen away from other test runs by the process number.
uint16_t freePort() {
  for (int attempt = 0; attempt < 40; attempt++) {
    auto port = uint16_t(20000 + (uint32_t(::getpid()) * 13 + uint32_t(attempt) * 157) % 40000);
    std::vector<DatagramSocket*> trial;
    bool ok = true;
    for (uint32_t ip : {0x7F000002u, 0x7F000003u, 0x7F000006u, 0x7F000007u}) {
      DatagramSocket* s = datagramOpen(ip, port);
      if (!s)
        ok = false;
      else
        trial.push_back(s);
    }
    for (DatagramSocket* s : trial) datagramClose(s);
    if (ok) return port;
  }
  return 0;
}

}  // namespace

void setMachineSwap(void (*swap)(int machine)) { machineSwap = swap; }

std::vector<WaitingLine> waitingLines() {
  std::lock_guard<std::mutex> hold(linesLock);
  return lines;
}

void runOnHub(const std::vector<Script>& scripts) {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  datagramHubReset();
  datagramUseBackend(&kHubDatagrams);
  HubNet net(int(scripts.size()));
  installHooks(&net, true);
  net.run(scripts);
  removeHooks();
  datagramUseBackend(nullptr);
}

bool runOverUdp(const std::vector<Script>& scripts) {
  if (scripts.size() != 2 || !platformHasReal()) return false;
  platformSetFamily(kPlatformReal);
  datagramUseBackend(&kUdpDatagrams);
  uint16_t port = freePort();
  int down[2], up[2];
  if (port == 0 || ::pipe(down) != 0) return false;
  if (::pipe(up) != 0) return false;
  // This process's own transport stays aside while the machines run.
  MachineState aside;
  exchange(aside);
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(down[1]);
    ::close(up[0]);
    currentMachine = 1;
    UdpNet net(port, down[0], up[1]);
    installHooks(&net, false);
    scripts[1](net, 1);
    closeNetwork();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(down[0]);
  ::close(up[1]);
  bool started = child > 0;
  EXPECT_TRUE(started) << "no child process";
  if (started) {
    currentMachine = 0;
    UdpNet net(port, up[0], down[1]);
    installHooks(&net, false);
    scripts[0](net, 0);
    closeNetwork();
    removeHooks();
  }
  ::close(down[1]);
  ::close(up[0]);
  if (started) {
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && (done = ::waitpid(child, &status, WNOHANG)) == 0; i++)
      ::usleep(100000);
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child machine did not finish";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child machine failed";
    }
  }
  exchange(aside);
  datagramUseBackend(nullptr);
  platformSetFamily(kPlatformHeadless);
  return true;
}

// ---------------------------------------------------------------------------
// Helpers for scripts
// ---------------------------------------------------------------------------

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

void joinSession(Net& net, int me, int host) {
  NetAddress self = net.address(me);
  ipx.nodeAddress = self.ip;
  ipx.socketNumber = self.port;
  ASSERT_EQ(ipxOpen(me == host ? 1 : 0), 1);
  playerCount = net.machines();
  // The host is player 0; the others follow in machine order.
  int player = 1;
  for (int m = 0; m < net.machines(); m++) ipx.addresses[m == host ? 0 : player++] = net.address(m);
  joinedMask = uint8_t((1u << playerCount) - 1);
  sessionState = kSessionRunning;
  ipx.sendingEnabled = 1;
  // Nobody sends before every machine's socket is bound: a datagram to a UDP
  // port that nobody holds yet is lost, and the scripts count every one.
  net.signal("bound" + std::to_string(me));
  for (int m = 0; m < net.machines(); m++)
    if (m != me) ASSERT_TRUE(net.waitFor("bound" + std::to_string(m)));
}

uint32_t othersMask(Net& net, int) { return ((1u << net.machines()) - 1) & ~1u; }

bool pumpUntil(Net& net, const std::function<bool()>& done, int64_t ms) {
  int64_t until = net.nowMs() + ms;
  for (;;) {
    ipxPump();
    if (done()) return true;
    if (net.nowMs() >= until) return false;
    net.turn();
  }
}

void idle(Net& net, int64_t ms) {
  int64_t until = net.nowMs() + ms;
  while (net.nowMs() < until) net.turn();
}

std::vector<std::string> deliverAll() {
  std::vector<std::string> all;
  uint8_t buffer[kIpxBodyLimit];
  int32_t length = 0;
  while (ipxDeliverNext(buffer, &length)) {
    int32_t end = 0;
    while (end < length && buffer[end]) end++;
    all.emplace_back(reinterpret_cast<char*>(buffer), size_t(end));
  }
  return all;
}

Bytes datagram(uint32_t sequence, uint8_t kind, const Bytes& body, bool pad) {
  Bytes d(5 + body.size() + (pad ? 2 : 0), 0);
  for (int i = 0; i < 4; i++) d[size_t(i)] = uint8_t(sequence >> (8 * i));
  d[4] = kind;
  for (size_t i = 0; i < body.size(); i++) d[5 + i] = body[i];
  return d;
}

bool sendRaw(const NetAddress& to, const Bytes& bytes) {
  return datagramSend(ipx.socket, to, bytes.data(), uint32_t(bytes.size()));
}

Bytes receiveRaw(Net& net, DatagramSocket* socket, NetAddress* from, int64_t ms) {
  int64_t until = net.nowMs() + ms;
  uint8_t buffer[1024];
  for (;;) {
    int32_t n = datagramReceive(socket, buffer, sizeof buffer, 1, from);
    if (n > 0) return Bytes(buffer, buffer + n);
    if (net.nowMs() >= until) return {};
    net.turn();
  }
}
