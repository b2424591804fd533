// Receipt store: state record, month keys and sources.
export const KEY = 'quilvo-accounting';
