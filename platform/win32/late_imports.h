// The binder of the program's late-bound imports (tools/pe/late_imports.py writes the tables and
// the stubs that call it). Each system DLL that is not a KnownDLL is loaded on the first call of
// one of its functions, from the system folder only.
#pragma once

extern "C" {

// Called by the stub a late-bound import's slot starts at: loads the descriptor's DLL from the
// system folder (once per DLL), looks the slot's function up, stores it in the slot and answers
// it; the stub then jumps there with the caller's arguments. A DLL or function that cannot be had
// ends the program with the status Windows gives a missing start-time import
// (STATUS_DLL_NOT_FOUND, STATUS_ENTRYPOINT_NOT_FOUND), after naming it to a debugger.
void* lwp_resolve_late_import(const void* descriptor, void** slot);
}
