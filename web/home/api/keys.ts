/** The Home module's query keys; the first element names the family. */
export const homeKeys = {
  teamFlag: () => ['home-team-flag'] as const,
};
