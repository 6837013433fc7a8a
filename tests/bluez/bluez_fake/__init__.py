"""The parts of fake_bluetoothd (the entry script beside this folder documents its behaviour)."""
