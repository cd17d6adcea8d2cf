/*
 * One shared real clock, built on the first call.
 */
#include "platform/clock.h"

Clock& Clock::system()
{
    static Clock clock;
    return clock;
}
