/*
 * Hands control to the application's run function and returns its result.
 */
#include "app/run.hpp"

int main() { return mirel::app::run(); }
