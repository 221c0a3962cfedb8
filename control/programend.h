#pragma once

class RunController;

// Runs the application's event loop until `controller` ends the program
// (its quit()) and gives the exit code it named: the one place where the
// process ends. The window and the headless run ask the controller.
int runUntilQuit(RunController& controller);
