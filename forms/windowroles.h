#pragma once

// Tells screen readers what our windows are: the main window a frame, the answer window a
// dialog. A plain QWidget window would read as a "filler", and only its title would be spoken.
void installWindowRoles();
