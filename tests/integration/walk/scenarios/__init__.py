"""The walk's scenarios, one module per area; registry.load() imports every module here."""
