#pragma once

// Tells the user, in the platform's way, that the window could not be
// created. The only output the program ever writes.
void reportNoWindow();
