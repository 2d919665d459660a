// The world's services to the program's entry: the level load, the start of
// play, the reset of level state and the restore of snapshots, installed into
// worldServices (the shell reaches the world only through that table).
#pragma once

void installWorldServices();
