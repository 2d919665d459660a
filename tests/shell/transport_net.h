// Several machines running the transport, for tests: on the headless hub,
// each machine is a thread of this process and they take turns (one runs at a
// time, handing over whenever it waits); over UDP on loopback, every machine
// but the first is a child process. A test is a script per machine, the same
// scripts for both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/datagram.h"
#include "shell/transport.h"

class Net {
 public:
  virtual ~Net() = default;
  virtual int machines() const = 0;
  // Where machine i's transport is bound; spare(k) are further addresses on
  // the same network for raw sockets of a script.
  virtual NetAddress address(int machine) const = 0;
  virtual NetAddress spare(int k) const = 0;
  // Machine i's address on a port of its own: where a stranger on that
  // machine's node sends from.
  virtual NetAddress elsewhere(int machine) const = 0;
  // Step marks between the scripts: waitFor returns once another machine has
  // signalled the name (false when it never can: a script ended or failed).
  virtual void signal(const std::string& name) = 0;
  virtual bool waitFor(const std::string& name) = 0;
  // Whether the name has been signalled (the call does not wait).
  virtual bool signalled(const std::string& name) = 0;
  // A millisecond passes, and the other machines may run meanwhile.
  virtual void turn() = 0;
  virtual int64_t nowMs() const = 0;
  virtual bool overUdp() const = 0;
};

using Script = std::function<void(Net& net, int me)>;

// Runs one script per machine on the hub (any number of machines).
void runOnHub(const std::vector<Script>& scripts);
// Runs two to four scripts over UDP on loopback: machine 0 here, every other
// one in a child process of its own whose failures fail the test. False when
// it cannot run (no real back-ends, no free port).
bool runOverUdp(const std::vector<Script>& scripts);

// What else each machine keeps of its own on the hub, where the machines
// share one process: swap(machine) exchanges the globals of the layers above
// the transport with that machine's own copy, whenever the machine starts
// or stops running. Null (the default): the transport's values only.
void setMachineSwap(void (*swap)(int machine));

// A scenario as two tests: on the hub, and over UDP on loopback.
#define ON_HUB_AND_UDP(Name, scripts)                                    \
  TEST(TransportHub, Name) { runOnHub(scripts); }                        \
  TEST(TransportUdp, Name) {                                             \
    if (!runOverUdp(scripts)) GTEST_SKIP() << "no UDP on loopback here"; \
  }

// Which waits showed the waiting line: (machine, wait) per wait.
struct WaitingLine {
  int machine;
  int32_t wait;
};
std::vector<WaitingLine> waitingLines();
// How many waits of one kind showed the line on a machine.
int countLines(int machine, int32_t wait);

// ---------------------------------------------------------------------------
// Helpers for scripts
// ---------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;
Bytes bytesOf(const std::string& text);
// prefix + from, ..., prefix + to.
std::vector<std::string> texts(const std::string& prefix, int64_t from, int64_t to);
// An acknowledgement's body: the confirmed number, little-endian.
Bytes confirm(uint32_t number);

// Opens the transport as host (machine host) or client and sets up a running
// session of every machine, in the table by machine number: host first.
void joinSession(Net& net, int me, int host = 0);
// The mask of every machine but the host.
uint32_t othersMask(Net& net, int me);
// Pumps until done() holds or ms milliseconds have passed: false then.
bool pumpUntil(Net& net, const std::function<bool()>& done, int64_t ms = 3000);
// Lets ms milliseconds pass without pumping.
void idle(Net& net, int64_t ms);
// Every body delivered now, as text up to the two zero bytes.
std::vector<std::string> deliverAll();
// A datagram laid out by hand: sequence, kind, body, and the two zero bytes
// when asked for.
Bytes datagram(uint32_t sequence, uint8_t kind, const Bytes& body, bool pad = true);
// Sends raw bytes from the transport's own socket.
bool sendRaw(const NetAddress& to, const Bytes& bytes);
// The next datagram on a raw socket, read within ms; empty when none came.
Bytes receiveRaw(Net& net, DatagramSocket* socket, NetAddress* from = nullptr, int64_t ms = 1000);
