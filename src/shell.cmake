# The shell's own code: main, the main window, the navigation policy, the command dispatcher.
