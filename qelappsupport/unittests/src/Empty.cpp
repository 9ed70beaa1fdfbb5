// Keeps the target linkable until its first module lands.
