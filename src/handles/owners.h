// Handles owned by a node: each instance of a Call Library Function node
// that calls zorvat_create_owned keeps the values of the handles it created
// in a list behind its LabVIEW instance data, and the node's callbacks close
// whatever on it is still open when LabVIEW reserves, unreserves or aborts
// the VI.
//
// The list is reached only through the instance-data slot, which is also
// its lock: a call that works on the list swaps a busy mark into the slot
// and puts the list back when done, so calls on one node take turns (an
// abort comes from another thread while the node's call may be running)
// and nodes never wait for each other.
#pragma once

#include "zorvat.h"

// Adds handle to the list in *instance_data, making the list on first use.
// False when the heap is exhausted; the list then holds what it held, less
// values already closed.
bool owner_list_add(void **instance_data, zorvat_handle handle);

// Takes the list out of *instance_data (null afterwards), closes every
// handle on it that is still open, as zorvat_close does, and frees it. False
// when a handle stayed open because the registry lock timed out.
bool owner_list_close(void **instance_data);
