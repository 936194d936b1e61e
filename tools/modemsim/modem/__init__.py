"""The simulated modem, one module per domain (see modemsim.py for its use)."""
