#include <algorithm>

#include "platform/pc/machine.h"
#include "platform/pc/services.h"

namespace pc {

namespace {

constexpr uint16_t DOS_INVALID_FUNCTION = 1;
constexpr size_t MAX_PATH_BYTES = 4096;

// A NUL-terminated string in memory, as DOS takes paths.
std::string readAsciiz(const Machine& m, uint16_t seg, uint16_t off) {
  std::string s;
  for (size_t i = 0; i < MAX_PATH_BYTES; ++i) {
    char c = static_cast<char>(m.peekByte(seg, static_cast<uint16_t>(off + i)));
    if (c == '\0') break;
    s += c;
  }
  return s;
}

void fail(Registers& r, uint16_t code) {
  r.ax = code;
  r.carry = true;
}

// Fills the find record in the disk transfer area: attribute at 15h, time
// and date at 16h and 18h, size at 1Ah, the name (12 characters at most,
// NUL-terminated) at 1Eh.
void writeFindRecord(Machine& m, const DosFindResult& f) {
  const FarPtr dta = m.dos().dta;
  auto at = [&](uint16_t i) { return static_cast<uint16_t>(dta.offset + i); };
  m.pokeByte(dta.segment, at(0x15), f.attribute);
  m.pokeWord(dta.segment, at(0x16), f.time);
  m.pokeWord(dta.segment, at(0x18), f.date);
  m.pokeWord(dta.segment, at(0x1A), static_cast<uint16_t>(f.size & 0xFFFF));
  m.pokeWord(dta.segment, at(0x1C), static_cast<uint16_t>(f.size >> 16));
  size_t n = std::min<size_t>(f.name.size(), 12);
  for (size_t i = 0; i < 13; ++i)
    m.pokeByte(dta.segment, at(static_cast<uint16_t>(0x1E + i)), i < n ? static_cast<uint8_t>(f.name[i]) : 0);
}

void findFirst(Machine& m, Registers& r) {
  auto& pending = m.dos().findPending;
  pending.clear();
  int rc = dosFindAll(readAsciiz(m, r.ds, r.dx), r.cl(), pending);
  if (rc != 0) return fail(r, static_cast<uint16_t>(rc));
  writeFindRecord(m, pending.front());
  pending.pop_front();
  r.ax = 0;
  r.carry = false;
}

void findNext(Machine& m, Registers& r) {
  auto& pending = m.dos().findPending;
  if (pending.empty()) return fail(r, DOS_NO_MORE_FILES);
  writeFindRecord(m, pending.front());
  pending.pop_front();
  r.ax = 0;
  r.carry = false;
}

// AH=4Ch, AH=00h and INT 20h. While a child started with 4B00h runs, its
// terminate ends the child only; otherwise the program ends.
void terminate(Machine& m, uint8_t code) {
  auto& dos = m.dos();
  if (dos.childDepth > 0) {
    --dos.childDepth;
    dos.childExitCode = code;
    return;
  }
  ++dos.terminateCount;
  m.terminateNow(code);
}

// AX=4B00h: the only program this machine can run is the command processor,
// on the host's terminal; the path asked for is not looked at. The child is
// a host process that cannot call DOS itself, so its terminate is made here
// on its behalf, through the vector table, as a real child's would be: hooks
// on INT 21h see both halves of the run.
void execute(Machine& m, Registers& r) {
  if (r.al() != 0x00) return fail(r, DOS_INVALID_FUNCTION);
  auto& dos = m.dos();
  const int depthBefore = dos.childDepth;
  ++dos.commandProcessorRuns;
  ++dos.childDepth;
  // Nothing the program said before it may wait behind the child: the
  // caller would see it only when the child has ended.
  m.flushIdleClients();
  int status = m.host().runCommandProcessor();
  if (status < 0) {
    dos.childDepth = depthBefore;
    return fail(r, DOS_FILE_NOT_FOUND);
  }
  if (dos.childDepth > depthBefore) {
    Registers exit;
    exit.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
    m.callInterrupt(0x21, exit);
  }
  // A hook that swallowed the child's terminate must not leave the program
  // counted as a child: its own terminate would then be ignored.
  dos.childDepth = depthBefore;
  r.carry = false;
}

void dosService(Machine& m, Registers& r) {
  switch (r.ah()) {
    case 0x00:
      terminate(m, 0);
      break;
    case 0x1A:
      m.dos().dta = FarPtr{r.ds, r.dx};
      break;
    case 0x25:
      m.setVector(r.al(), FarPtr{r.ds, r.dx});
      break;
    case 0x2A: {
      LocalTime t = m.clock().localTime();
      r.cx = static_cast<uint16_t>(t.year);
      r.setDh(static_cast<uint8_t>(t.month));
      r.setDl(static_cast<uint8_t>(t.day));
      r.setAl(static_cast<uint8_t>(t.weekday));
      break;
    }
    case 0x2B:
      // Setting the date is refused. This is also how a program asks for a
      // multitasker (CX:DX = 'DESQ'): the refusal says none is running.
      r.setAl(0xFF);
      break;
    case 0x2C: {
      LocalTime t = m.clock().localTime();
      r.setCh(static_cast<uint8_t>(t.hour));
      r.setCl(static_cast<uint8_t>(t.minute));
      r.setDh(static_cast<uint8_t>(t.second));
      r.setDl(static_cast<uint8_t>(t.hundredths));
      break;
    }
    case 0x2F:
      r.es = m.dos().dta.segment;
      r.bx = m.dos().dta.offset;
      break;
    case 0x30:  // version 6.22, OEM FFh
      r.ax = 0x1606;
      r.bx = 0xFF00;
      r.cx = 0;
      break;
    case 0x35: {
      FarPtr p = m.vector(r.al());
      r.es = p.segment;
      r.bx = p.offset;
      break;
    }
    case 0x44:
      if (r.al() != 0x0B) return fail(r, DOS_INVALID_FUNCTION);
      // The sharing retry count: kept for whoever asks, with no effect on
      // Linux file access.
      m.dos().retryCount = r.dx;
      m.dos().retryDelay = r.cx;
      ++m.dos().ioctlCalls;
      r.carry = false;
      break;
    case 0x4B:
      execute(m, r);
      break;
    case 0x4C:
      terminate(m, r.al());
      break;
    case 0x4D:
      r.ax = m.dos().childExitCode;
      break;
    case 0x4E:
      findFirst(m, r);
      break;
    case 0x4F:
      findNext(m, r);
      break;
    default:
      break;
  }
}

}  // namespace

void installDosServices(Machine& m) {
  m.setVector(0x20, m.registerHandler([&m](Registers&) { terminate(m, 0); }));
  m.setVector(0x21, m.registerHandler([&m](Registers& r) { dosService(m, r); }));
  // INT 28h: DOS idle. Nothing runs in the background here.
  m.setVector(0x28, m.registerHandler([](Registers&) {}));
  // INT 2Fh: the multiplex interrupt. No resident program answers; AX=1000h
  // (is SHARE loaded?) comes back with AL = 00h, "not installed".
  m.setVector(0x2F, m.registerHandler([](Registers&) {}));
}

}  // namespace pc
