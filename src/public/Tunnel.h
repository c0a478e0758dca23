#pragma once

// Ending the VPN tunnel that this user dialled.

// Asks the OpenVPN that the dialler left running for this user to end, through its management socket (the
// elevated OpenVPN cannot be ended by a signal from our unprivileged process), and logs what happened.
// Another user's tunnel is out of reach. Blocks until OpenVPN has ended, a few seconds at most.
void endTunnel();
