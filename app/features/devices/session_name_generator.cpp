/*
 * Folds a session id into a 31-bit number that indexes two tables of 20 words. Different ids can
 * share one of the 400 names, so a name does not identify a session. Reordering or resizing a
 * table renames existing sessions.
 */
#include "app/features/devices/session_name_generator.h"

#include <array>
#include <cstdint>

namespace zelk::devices {

namespace {
const std::array<const char*, 20> kAdjectives = {
    "синий",    "красный",    "зелёный",  "жёлтый",    "фиолетовый", "оранжевый", "розовый",
    "серый",    "белый",      "чёрный",   "золотой",   "серебряный", "бирюзовый", "коралловый",
    "лазурный", "изумрудный", "янтарный", "малиновый", "пурпурный",  "стальной",
};
const std::array<const char*, 20> kAnimals = {
    "медведь", "лиса",  "волк",    "орёл",    "тигр",  "лев",     "рысь",    "барсук", "бобёр", "кабан",
    "олень",   "сокол", "журавль", "дельфин", "ягуар", "пантера", "леопард", "зубр",   "лось",  "выдра",
};
}  // namespace

QString SessionNameGenerator::fromSessionId(const QString& id) {
  std::int64_t hash = 0;
  for (const QChar unit : id) {
    // The mask keeps the hash non-negative, so both remainders below are valid indexes, and small
    // enough that the next multiplication by 31 fits in 64 bits.
    hash = (hash * 31 + unit.unicode()) & 0x7FFFFFFF;
  }
  // For "a" the hash is 97: 97 % 20 picks adjective 17 and 97 / 20 picks animal 4.
  QString adjective = QString::fromUtf8(kAdjectives[static_cast<size_t>(hash % 20)]);
  const QString animal = QString::fromUtf8(kAnimals[static_cast<size_t>((hash / 20) % 20)]);
  adjective[0] = adjective[0].toUpper();
  return adjective + QLatin1Char(' ') + animal;
}

}  // namespace zelk::devices
