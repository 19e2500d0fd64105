-- Nothing to change: this migration only moves the version on.

