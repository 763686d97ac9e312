/*
 * Gives the one shared Reporter whose default methods show nothing.
 */
#include "core/Reporter.h"

namespace tarnwick {

Reporter& NullReporter() {
    static Reporter silent;
    return silent;
}

}  // namespace tarnwick
