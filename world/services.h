// The world's services to the program's entry: the level load, the start of
// play and the reset of level state, installed into worldServices (the
// shell reaches the world only through that table).
#pragma once

void installWorldServices();
