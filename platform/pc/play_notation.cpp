#include "platform/pc/play_notation.h"

#include <cmath>
#include <cstddef>

#include "platform/pc/whole_numbers.h"

namespace pc {

namespace {

// Longer digit runs saturate here: far above every valid value, so they are
// rejected as out of range instead of overflowing.
constexpr int NUMBER_CAP = 1'000'000;
// Past this many dots a further dot adds less than a sample.
constexpr int MAX_COUNTED_DOTS = 64;
constexpr int HIGHEST_NOTE_NUMBER = 84;  // N: seven octaves of twelve

// Semitone of each note letter A..G above C.
constexpr int LETTER_SEMITONE[7] = {9, 11, 0, 2, 4, 5, 7};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Walks a PLAY string; blanks (and other control characters) are skipped
// wherever they stand, as the notation allows.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }
  char peek() {
    skipBlanks();
    return pos_ < text_.size() ? upper(text_[pos_]) : '\0';
  }
  char next() {
    char c = peek();
    if (pos_ < text_.size()) ++pos_;
    return c;
  }
  // A run of digits; false (nothing taken) when none follows.
  bool number(int& value) {
    if (!isDigit(peek())) return false;
    value = 0;
    while (isDigit(peek())) {
      int digit = next() - '0';
      value = value >= NUMBER_CAP / 10 ? NUMBER_CAP : value * 10 + digit;
    }
    return true;
  }
  int dots() {
    int count = 0;
    while (peek() == '.') {
      next();
      if (count < MAX_COUNTED_DOTS) ++count;
    }
    return count;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  void skipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool validLength(int n) { return n >= PlaySettings::MIN_LENGTH && n <= PlaySettings::MAX_LENGTH; }

double soundingFraction(Articulation a) {
  switch (a) {
    case Articulation::LEGATO: return 1.0;
    case Articulation::STACCATO: return 0.75;
    case Articulation::NORMAL: break;
  }
  return 0.875;
}

void addNote(int octave, int semitone, int length, int dots, const PlaySettings& settings,
             std::vector<PlayTone>& tones) {
  // A sharp on B or a flat on C reaches into the neighbouring octave.
  if (semitone < 0) {
    semitone += 12;
    --octave;
  } else if (semitone > 11) {
    semitone -= 12;
    ++octave;
  }
  int hz = noteFrequency(octave, semitone);
  if (hz == 0) return;  // beyond the seven octaves: skipped
  double total = noteSeconds(length, dots, settings.tempo);
  double sound = total * soundingFraction(settings.articulation);
  tones.push_back(PlayTone{hz, sound, total - sound});
}

void addRest(int length, int dots, const PlaySettings& settings, std::vector<PlayTone>& tones) {
  tones.push_back(PlayTone{0, 0.0, noteSeconds(length, dots, settings.tempo)});
}

// A to G, an optional sharp or flat, an optional length, optional dots.
void noteCommand(char letter, Reader& reader, const PlaySettings& settings, std::vector<PlayTone>& tones) {
  int semitone = LETTER_SEMITONE[letter - 'A'];
  char accidental = reader.peek();
  if (accidental == '#' || accidental == '+') {
    reader.next();
    ++semitone;
  } else if (accidental == '-') {
    reader.next();
    --semitone;
  }
  int length = settings.length;
  bool lengthGiven = reader.number(length);
  int dots = reader.dots();
  if (lengthGiven && !validLength(length)) return;
  addNote(settings.octave, semitone, length, dots, settings, tones);
}

// M followed by F, B, N, L or S. Anything else leaves the letter after the
// M to be read as a command of its own.
void musicModeCommand(Reader& reader, PlaySettings& settings) {
  switch (reader.peek()) {
    case 'F': settings.background = false; break;
    case 'B': settings.background = true; break;
    case 'N': settings.articulation = Articulation::NORMAL; break;
    case 'L': settings.articulation = Articulation::LEGATO; break;
    case 'S': settings.articulation = Articulation::STACCATO; break;
    default: return;
  }
  reader.next();
}

}  // namespace

int noteFrequency(int octave, int semitone) {
  if (octave < PlaySettings::MIN_OCTAVE || octave > PlaySettings::MAX_OCTAVE || semitone < 0 || semitone > 11)
    return 0;
  const int top = OCTAVE6_HZ[static_cast<size_t>(semitone)];
  const int shift = PlaySettings::MAX_OCTAVE - octave;
  if (shift == 0) return top;
  int quotient = top >> shift;
  int remainder = top & ((1 << shift) - 1);
  int half = 1 << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1))) ++quotient;
  return quotient;
}

double noteSeconds(int length, int dots, int tempo) {
  double base = 240.0 / (static_cast<double>(length) * tempo);
  // 1 + 1/2 + 1/4 + ... for the dots: 2 - 2^-dots.
  return base * (2.0 - halfToThe(dots));
}

void interpretPlayString(std::string_view text, PlaySettings& settings, std::vector<PlayTone>& tones) {
  Reader reader(text);
  while (!reader.atEnd()) {
    char c = reader.next();
    int n = 0;
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        noteCommand(c, reader, settings, tones);
        break;
      case 'N': {
        if (!reader.number(n)) break;
        int dots = reader.dots();
        if (n > HIGHEST_NOTE_NUMBER) break;
        if (n == 0) addRest(settings.length, dots, settings, tones);
        else addNote((n - 1) / 12, (n - 1) % 12, settings.length, dots, settings, tones);
        break;
      }
      case 'P': {
        if (!reader.number(n)) break;
        int dots = reader.dots();
        if (validLength(n)) addRest(n, dots, settings, tones);
        break;
      }
      case 'O':
        if (reader.number(n) && n <= PlaySettings::MAX_OCTAVE) settings.octave = n;
        break;
      case 'L':
        if (reader.number(n) && validLength(n)) settings.length = n;
        break;
      case 'T':
        if (reader.number(n) && n >= PlaySettings::MIN_TEMPO && n <= PlaySettings::MAX_TEMPO) settings.tempo = n;
        break;
      case 'M':
        musicModeCommand(reader, settings);
        break;
      case '<':
        if (settings.octave > PlaySettings::MIN_OCTAVE) --settings.octave;
        break;
      case '>':
        if (settings.octave < PlaySettings::MAX_OCTAVE) ++settings.octave;
        break;
      default:
        break;  // not part of the notation: skipped
    }
  }
}

}  // namespace pc
