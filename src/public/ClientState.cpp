/*
 * Gives every caller the same ClientState, created on first use.
 */
#include "public/ClientState.h"

ClientState& clientState()
{
    static ClientState state;
    return state;
}
