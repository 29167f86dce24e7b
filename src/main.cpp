/*
 * Starts the program by handing all control to tandrel::run.
 */
#include "run.hpp"

int main() { tandrel::run(); }
