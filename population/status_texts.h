// Plain-words texts of the population engine's status codes.
#ifndef QUENLITE_POPULATION_STATUS_TEXTS_H
#define QUENLITE_POPULATION_STATUS_TEXTS_H

namespace quenlite {
namespace population {

// The text of a QUENLITE_ERROR_ code of quenlite_population.h (-120 ...
// -158) or of a per-wavelength QUENLITE_POPULATION_ status (20 ... 22),
// naming the parameter and its limit; nullptr for any other code.
const char* population_status_text(int code);

}  // namespace population
}  // namespace quenlite

#endif
