// The installer's version: its version resource carries it, and its log
// names it at the start of every run. The packer names it too, for the stub
// it carries. (The packer has a version of its own.)
#ifndef SFX_INSTALLER_VERSION_H
#define SFX_INSTALLER_VERSION_H

#define SFX_INSTALLER_VERSION "1.02"

#endif
