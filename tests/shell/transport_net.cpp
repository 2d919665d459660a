// Machines running the transport: threads taking turns on the hub, or a
// child process over UDP on loopback.
#include "tests/shell/transport_net.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// A swap both parks and restores, so calls must come in pairs: the first puts a machine's values
// into the globals, the second takes them out with whatever the transport changed.
void exchange(MachineState& m) {
  std::swap(ipx, m.transport);
  std::swap(isHost, m.isHost);
  std::swap(sessionState, m.sessionState);
  std::swap(playerCount, m.playerCount);
  std::swap(joinedMask, m.joinedMask);
}

std::mutex linesLock;
std::vector<WaitingLine> lines;
// On the hub every thread holds its own number here. Over UDP it is set again after each fork, in
// the child's own copy.
thread_local int currentMachine = 0;
Net* currentNet = nullptr;
void (*machineSwap)(int machine) = nullptr;

// Only turn 0 of a wait is recorded, so a wait that lasts fifty turns still leaves one line.
void recordWaitingLine(int32_t wait, int32_t turn) {
  if (turn != 0) return;
  std::lock_guard<std::mutex> hold(linesLock);
  lines.push_back({currentMachine, wait});
}

// The hook is a plain function pointer and can carry no object, so the running net is reached
// through currentNet.
void netWaitTurn() { currentNet->turn(); }

// The hub needs waits to go through the net: a machine that waited without handing over would keep
// the others from ever running. Over UDP the others are separate processes, and the default wait
// will do.
void installHooks(Net* net, bool turnsThroughNet) {
  currentNet = net;
  {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.clear();
  }
  ipxHooks.showWaitingLine = recordWaitingLine;
  ipxHooks.waitTurn = turnsThroughNet ? netWaitTurn : ipxDefaultWaitTurn;
}

// The recorded lines stay, so a test can still count them after the run has ended.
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
  NetAddress elsewhere(int machine) const override {
    return {address(machine).ip, uint16_t(kPort + 1)};
  }
  bool overUdp() const override { return false; }
  int64_t nowMs() const override { return headlessCounter() / 1000; }

  void signal(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    signals.insert(name);
  }

  bool signalled(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    return signals.count(name) != 0;
  }

  // Signals are tested before the stuck flag, so a mark that exists wins. The name is stored in
  // waiting before handing over, because next() uses it to pass over this machine until the mark
  // is set. It is cleared on both ways out; after a failure a leftover name would keep the machine
  // from being picked again.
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

  // When no other machine can go on, next() comes back to this one and acquire() returns at once,
  // so a lone machine still sees time pass.
  void turn() override {
    clockSleep(1);
    handOver();
  }

  // There must be a script for each peer, since they are indexed alike. The holder is -1 while the
  // threads are being created, so none starts before machine 0 is given the turn.
  void run(const std::vector<Script>& scripts) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < peers.size(); i++)
      threads.emplace_back([this, &scripts, i] {
        currentMachine = int(i);
        acquire();
        scripts[i](*this, int(i));
        // Must come before release(): the globals still hold this machine's transport here, and
        // afterwards they belong to the next one.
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

  // The values go back into the peer before the holder changes, since the next machine may start
  // its own swap the moment it is named. All threads wait on one condition variable, so all are
  // woken and those not named go back to sleep.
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

  // Reads the peers and signals, so the caller must hold the lock.
  bool runnable(const Peer& p) const {
    return !p.done && (p.waiting.empty() || signals.count(p.waiting));
  }

  // The next machine after the current one that can go on; when every one
  // left waits for a mark nobody will set, the first of them is woken to
  // fail.
  int next() {
    // The search starts after the current machine and tries the current one last: with three
    // machines and machine 1 handing over, the order is 2, 0, 1. The result is -1 once all are
    // done, a number no thread waits for.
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
// UDP: every machine but the first in a child process, the marks as files
// ---------------------------------------------------------------------------

// A mark's file in the marks folder: the name in hexadecimal, so that any
// name makes a file name.
std::string markPath(const std::string& folder, const std::string& name) {
  static const char digits[] = "0123456789abcdef";
  std::string path = folder + "/m";
  for (unsigned char c : name) {
    path += digits[c >> 4];
    path += digits[c & 15];
  }
  return path;
}

bool marked(const std::string& folder, const std::string& name) {
  return ::access(markPath(folder, name).c_str(), F_OK) == 0;
}

// Set by a machine whose script has ended, so that the others stop waiting
// for marks it can no longer set.
std::string endMark(int machine) { return "\x01ended" + std::to_string(machine); }

// After the fork the processes share no memory, so each builds its own UdpNet and they meet only
// through the sockets and the marks folder.
class UdpNet : public Net {
 public:
  UdpNet(uint16_t port, std::string folder, int count)
      : port(port), folder(std::move(folder)), count(count) {}

  int machines() const override { return count; }
  NetAddress address(int machine) const override { return {0x7F000002u + uint32_t(machine), port}; }
  NetAddress spare(int k) const override { return {0x7F000006u + uint32_t(k), port}; }
  NetAddress elsewhere(int machine) const override {
    return {address(machine).ip, uint16_t(port + 1)};
  }
  bool overUdp() const override { return true; }
  int64_t nowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void signal(const std::string& name) override {
    // Only the file's existence counts, so it stays empty, and signalling a name twice just opens
    // the same file again.
    int fd = ::open(markPath(folder, name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }

  bool signalled(const std::string& name) override { return marked(folder, name); }

  bool waitFor(const std::string& name) override {
    int64_t until = nowMs() + 20000;
    while (!marked(folder, name)) {
      bool othersEnded = true;
      for (int m = 0; m < count; m++)
        if (m != currentMachine && !marked(folder, endMark(m))) othersEnded = false;
      // The mark is looked up once more because another machine may have set it and then ended
      // between the loop's test and the look at the end marks. Without this second look such a
      // mark would count as a failure.
      if ((othersEnded && !marked(folder, name)) || nowMs() >= until) {
        ADD_FAILURE() << "machine " << currentMachine << " waited in vain for " << name;
        return false;
      }
      ::usleep(500);
    }
    return true;
  }

  void turn() override { clockSleep(1); }

 private:
  uint16_t port;
  std::string folder;
  int count;
};

// A port on which every machine's loopback address and the spare ones can be
// bound, and the next one on the machines' addresses, chosen away from other
// test runs by the process number.
uint16_t freePort(int count) {
  for (int attempt = 0; attempt < 40; attempt++) {
    // Ports run from 20000 to 59999, so port + 1 still fits. Process 1000 tries 33000 first, then
    // 33157, and so on.
    auto port = uint16_t(20000 + (uint32_t(::getpid()) * 13 + uint32_t(attempt) * 157) % 40000);
    std::vector<DatagramSocket*> trial;
    bool ok = true;
    // A failed bind does not stop the trial; the sockets that did open are collected so that all
    // of them are closed below.
    auto tryBind = [&](uint32_t ip, uint16_t p) {
      DatagramSocket* s = datagramOpen(ip, p);
      if (!s)
        ok = false;
      else
        trial.push_back(s);
    };
    for (int m = 0; m < count; m++) {
      tryBind(0x7F000002u + uint32_t(m), port);
      tryBind(0x7F000002u + uint32_t(m), uint16_t(port + 1));
    }
    for (uint32_t ip : {0x7F000006u, 0x7F000007u}) tryBind(ip, port);
    // Closed before the port is returned, since the scripts bind these same addresses themselves.
    for (DatagramSocket* s : trial) datagramClose(s);
    if (ok) return port;
  }
  return 0;
}

void removeFolder(const std::string& folder) {
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ::unlink((folder + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

}  // namespace

void setMachineSwap(void (*swap)(int machine)) { machineSwap = swap; }

std::vector<WaitingLine> waitingLines() {
  std::lock_guard<std::mutex> hold(linesLock);
  return lines;
}

// Over UDP each process has its own list, so a script can count only its own machine's lines, and
// the test process only those of machine 0.
int countLines(int machine, int32_t wait) {
  int n = 0;
  for (const WaitingLine& l : waitingLines()) n += l.machine == machine && l.wait == wait;
  return n;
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
  int count = int(scripts.size());
  if (count < 2 || count > 4 || !platformHasReal()) return false;
  platformSetFamily(kPlatformReal);
  datagramUseBackend(&kUdpDatagrams);
  // The back-end must be chosen first, because freePort opens its trial sockets through it.
  uint16_t port = freePort(count);
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/lf-marks-XXXXXX";
  // mkdtemp writes the real name over the X's in place, so folder holds the created path from here
  // on. With no port it is not called, and no folder is left behind.
  if (port == 0 || !::mkdtemp(folder.data())) {
    datagramUseBackend(nullptr);
    platformSetFamily(kPlatformHeadless);
    return false;
  }
  // This process's own transport stays aside while the machines run.
  MachineState aside;
  // Done before the fork, so machine 0 and every child start from the default values. The second
  // exchange at the end puts the old ones back.
  exchange(aside);
  // Text still in the buffer would be copied into each child and printed again when the child
  // flushes.
  std::fflush(stdout);
  std::vector<pid_t> children;
  for (int m = 1; m < count; m++) {
    pid_t child = ::fork();
    if (child == 0) {
      currentMachine = m;
      UdpNet net(port, folder, count);
      installHooks(&net, false);
      scripts[size_t(m)](net, m);
      closeNetwork();
      net.signal(endMark(m));
      // _exit does not flush the C streams, so it is done by hand. _exit is used so that the child
      // does not go on into the remaining tests or the parent's exit handlers.
      std::fflush(stdout);
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    EXPECT_GT(child, 0) << "no child process for machine " << m;
    // A failed fork gives -1, which waitpid and kill take to mean many processes, so it must not
    // enter the list.
    if (child > 0) children.push_back(child);
  }
  currentMachine = 0;
  {
    UdpNet net(port, folder, count);
    if (children.size() == size_t(count - 1)) {
      installHooks(&net, false);
      scripts[0](net, 0);
      closeNetwork();
      removeHooks();
    }
    // Set even when the script was skipped, so that the children count machine 0 as ended.
    net.signal(endMark(0));
  }
  // One limit of 30 seconds for all children together, not for each.
  int64_t until = ::time(nullptr) + 30;
  for (pid_t child : children) {
    int status = 0;
    pid_t done = 0;
    // Polls without blocking, so a hanging child cannot hang the test. If done is still 0 at the
    // limit, the child is killed and then waited for, which leaves no zombie.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && ::time(nullptr) < until)
      ::usleep(20000);
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "a child machine did not finish";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child machine failed";
    }
  }
  // Only after every child has been waited for, since they look for marks until they end.
  removeFolder(folder);
  exchange(aside);
  datagramUseBackend(nullptr);
  platformSetFamily(kPlatformHeadless);
  return true;
}

// ---------------------------------------------------------------------------
// Helpers for scripts
// ---------------------------------------------------------------------------

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::string> texts(const std::string& prefix, int64_t from, int64_t to) {
  std::vector<std::string> all;
  for (int64_t i = from; i <= to; i++) all.push_back(prefix + std::to_string(i));
  return all;
}

// The number 0x01020304 gives the bytes 4, 3, 2, 1.
Bytes confirm(uint32_t number) {
  return {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
}

// A failed assertion leaves only this function; the script that called it goes on.
void joinSession(Net& net, int me, int host) {
  NetAddress self = net.address(me);
  ipx.nodeAddress = self.ip;
  ipx.socketNumber = self.port;
  ASSERT_EQ(ipxOpen(me == host ? 1 : 0), 1);
  playerCount = net.machines();
  // The host is player 0; the others follow in machine order.
  int player = 1;
  // With three machines and host 1, the table holds machines 1, 0, 2.
  for (int m = 0; m < net.machines(); m++) ipx.addresses[m == host ? 0 : player++] = net.address(m);
  // One bit per player: three players give 7, and eight fill the byte.
  joinedMask = uint8_t((1u << playerCount) - 1);
  sessionState = kSessionRunning;
  ipx.sendingEnabled = 1;
  // Nobody sends before every machine's socket is bound: a datagram to a UDP
  // port that nobody holds yet is lost, and the scripts count every one.
  net.signal("bound" + std::to_string(me));
  // Each machine signals its own mark before waiting here; the other way round, all would wait for
  // each other.
  for (int m = 0; m < net.machines(); m++) {
    if (m != me) {
      ASSERT_TRUE(net.waitFor("bound" + std::to_string(m)));
    }
  }
}

// The bits are player numbers and the host is player 0, whichever machine it is: three machines
// give 7 without bit 0, which is 6.
uint32_t othersMask(Net& net, int) { return ((1u << net.machines()) - 1) & ~1u; }

// The condition is tested before the deadline, so there is at least one pump even with ms at 0,
// and success on the last pass still counts.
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

// A body with no zero byte is taken at its full length, and one with a zero inside is cut there.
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

// Sequence 258, kind 3 and body "ab" with padding give nine bytes: 2, 1, 0, 0, 3, 97, 98, 0, 0.
// The last two are left over from the zero fill.
Bytes datagram(uint32_t sequence, uint8_t kind, const Bytes& body, bool pad) {
  Bytes d(5 + body.size() + (pad ? 2 : 0), 0);
  for (int i = 0; i < 4; i++) d[size_t(i)] = uint8_t(sequence >> (8 * i));
  d[4] = kind;
  for (size_t i = 0; i < body.size(); i++) d[5 + i] = body[i];
  return d;
}

// The transport must be open, as after joinSession. The bytes go out as given, with no header
// added here.
bool sendRaw(const NetAddress& to, const Bytes& bytes) {
  return datagramSend(ipx.socket, to, bytes.data(), uint32_t(bytes.size()));
}

// Reads at least once, even with ms at 0. Each empty read gives up a turn, without which a sender
// on the hub could not run.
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
